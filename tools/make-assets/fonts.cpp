// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace {

// Builds each lettering font from a fixed file: the file is registered with Qt, the family name Qt
// reports for it makes the QFont, and the size and style are then set on that.
struct FontFile {
  const char* path;
  const char* package;
};

constexpr FontFile kTitleFontFile{"/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf", "fonts-comic-neue"};
constexpr FontFile kWordFontFile{"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", "fonts-liberation2"};

QString loadFamily(const FontFile& file) {
  const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file.path));
  // A negative id means Qt refused the file; it becomes an empty list, so both kinds of failure
  // meet in the one check below.
  const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    throw std::runtime_error(std::string("cannot load the font ") + file.path + " (install the Debian package " +
                             file.package + ", for instance with scripts/install-deps)");
  }
  return families.front();
}

QFont fontFrom(const FontFile& file, int pixelSize) {
  QFont font(loadFamily(file));
  font.setPixelSize(pixelSize);
  font.setBold(true);
  // Hinting is a preference only, which Qt may be unable to honour.
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(true);
  return font;
}

}  // namespace

QFont titleFont(int pixelSize) { return fontFrom(kTitleFontFile, pixelSize); }

QFont wordFont(int pixelSize) { return fontFrom(kWordFontFile, pixelSize); }
