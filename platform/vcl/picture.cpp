// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/picture.h"

#include <QImageReader>
#include <QString>

#include <iostream>

// Reads pictures from files or resources and turns one colour of them transparent, taking that
// colour from the bottom-left pixel.
QImage LoadPicture(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage picture = reader.read();
  if (picture.isNull()) {
    std::cerr << "cannot load picture " << path << ": " << reader.errorString().toStdString() << '\n';
  }
  return picture;
}

QImage WithBottomLeftTransparent(const QImage& picture) {
  if (picture.isNull()) return picture;
  QImage result = picture.convertToFormat(QImage::Format_ARGB32);
  // Read before the loop, which overwrites this very pixel. The comparison covers alpha too, since
  // ARGB32 pixels carry it.
  const QRgb key = result.pixel(0, result.height() - 1);
  for (int y = 0; y < result.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      if (row[x] == key) row[x] = qRgba(0, 0, 0, 0);
    }
  }
  return result;
}
