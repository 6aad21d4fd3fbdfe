// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_files.h"

#include <QSaveFile>

#include <stdexcept>

namespace {

// 96 pixels per inch, the density the window's layout is made for.
constexpr int kDotsPerMetre = 3780;

[[noreturn]] void cannotWrite(const QString& path) { throw std::runtime_error("cannot write " + path.toStdString()); }

void save(QImage image, const QString& path, const char* format) {
  image.setDotsPerMeterX(kDotsPerMetre);
  image.setDotsPerMeterY(kDotsPerMetre);
  if (!image.save(path, format)) cannotWrite(path);
}

}  // namespace

void saveBmp24(const QImage& image, const QString& path) {
  // Qt writes 32-bit images without alpha as 24-bit bitmaps.
  save(image.convertToFormat(QImage::Format_RGB32), path, "BMP");
}

void savePng(const QImage& image, const QString& path) { save(image, path, "PNG"); }

void saveSvg(const QByteArray& svg, const QString& path) {
  // Written beside and renamed into place, so a failed run leaves the old file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size() || !file.commit()) cannotWrite(path);
}
