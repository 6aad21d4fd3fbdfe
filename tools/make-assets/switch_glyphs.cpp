// SPDX-License-Identifier: GPL-3.0-or-later
#include "switch_glyphs.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 19;
constexpr int kHeight = 18;
constexpr int kSquareLeft = 3;
constexpr int kSquareSize = 12;
constexpr QRgb kSurround = qRgb(0, 0, 160);

QImage blueSurround() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(kSurround);
  return image;
}

QRgb grey(int level) { return qRgb(level, level, level); }

// Socket pixel (x, y), (0, 0) being the square's top-left: the grey climbs
// evenly along the diagonal from 0 at (0, 0) to 255 at (11, 11).
QRgb socketPixel(int x, int y) {
  constexpr int steps = 2 * (kSquareSize - 1);
  return grey(((x + y) * 255 + steps / 2) / steps);
}

// Key pixel (x, y): the outermost bottom row and right column are the key's
// dark side (64), the ones just inside them a mid grey (128); above and left of
// those the face goes from white in the middle to grey (168) at its rim.
QRgb keyPixel(int x, int y) {
  constexpr int last = kSquareSize - 1;
  if (x == last || y == last) return grey(64);
  if (x == last - 1 || y == last - 1) return grey(128);
  const double centre = (last - 1) / 2.0;  // the face's middle, 0..9
  const double reach = std::max(std::abs(x - centre), std::abs(y - centre)) / (centre + 0.5);
  const double falloff = std::clamp((reach - 0.35) / 0.65, 0.0, 1.0);
  return grey(static_cast<int>(std::lround(255.0 - 87.0 * falloff * falloff)));
}

QImage squareOnBlue(QRgb (*pixel)(int, int)) {
  QImage image = blueSurround();
  for (int y = 0; y < kSquareSize; ++y) {
    for (int x = 0; x < kSquareSize; ++x) image.setPixel(kSquareLeft + x, kSquareLeft + y, pixel(x, y));
  }
  return image;
}

}  // namespace

QImage drawSwitchOff() { return squareOnBlue(socketPixel); }

QImage drawSwitchOn() { return squareOnBlue(keyPixel); }
