#include "image_files.h"

#include <stdexcept>

namespace {

// 96 pixels per inch, the density the window's layout is made for.
constexpr int kDotsPerMetre = 3780;

void save(QImage image, const QString& path, const char* format) {
  image.setDotsPerMeterX(kDotsPerMetre);
  image.setDotsPerMeterY(kDotsPerMetre);
  if (!image.save(path, format)) throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

void saveBmp24(const QImage& image, const QString& path) {
  // Qt writes 32-bit images without alpha as 24-bit bitmaps.
  save(image.convertToFormat(QImage::Format_RGB32), path, "BMP");
}

void savePng(const QImage& image, const QString& path) { save(image, path, "PNG"); }
