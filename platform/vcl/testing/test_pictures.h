// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pictures for the control tests, written into a temporary folder.

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <string>

// A switch picture like the real ones: 19 x 18, a surround of one colour
// (the bottom-left pixel's) around a 12 x 12 square of another at columns
// and rows 3 to 14.
inline QImage SwitchPicture(QColor surround, QColor square) {
  QImage picture(19, 18, QImage::Format_RGB32);
  picture.fill(surround);
  for (int y = 3; y <= 14; ++y) {
    for (int x = 3; x <= 14; ++x) picture.setPixelColor(x, y, square);
  }
  return picture;
}

// Saves the picture as a 24-bit bitmap (or by the name's suffix) in dir and
// returns its path.
inline std::string SavePicture(const QTemporaryDir& dir, const QString& name, const QImage& picture) {
  const QString path = dir.filePath(name);
  if (!picture.save(path)) return {};
  return path.toStdString();
}
