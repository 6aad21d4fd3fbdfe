// SPDX-License-Identifier: GPL-3.0-or-later
#include "button_plates.h"

#include "dice.h"
#include "fonts.h"
#include "lettering.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 75;
constexpr int kHeight = 25;
constexpr int kWordPixelSize = 15;
const QColor kYellow(255, 255, 0);
const QColor kWordShadow(20, 0, 24);

QRgb grey(int level) { return qRgb(level, level, level); }

// The rim, from the outside in: a dark outline, then two bevel rings lit from
// the top left (light on the top and left sides, dark on the bottom and
// right). Returns false inside the rim.
bool rimPixel(int x, int y, QRgb& colour) {
  const int ring = std::min(std::min(x, y), std::min(kWidth - 1 - x, kHeight - 1 - y));
  const bool shaded = x == kWidth - 1 - ring || y == kHeight - 1 - ring;  // the ring's bottom row or right column
  switch (ring) {
    case 0:
      colour = grey(40);
      return true;
    case 1:
      colour = shaded ? grey(96) : grey(224);
      return true;
    case 2:
      colour = shaded ? grey(128) : grey(184);
      return true;
    default:
      return false;
  }
}

QImage plate(std::uint32_t seed) {
  Dice dice(seed);
  const ValueNoise blotches(dice, 23, 11, 3.5);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      QRgb colour;
      if (!rimPixel(x, y, colour)) {
        const double shade = 1.0 + 0.28 * blotches.sample(x, y) + 0.12 * dice.between(-1.0, 1.0);
        colour = qRgb(static_cast<int>(std::lround(62 * shade)), static_cast<int>(std::lround(10 * shade)),
                      static_cast<int>(std::lround(78 * shade)));
      }
      image.setPixel(x, y, colour);
    }
  }
  return image;
}

}  // namespace

QImage drawButtonPlate(const QString& word, std::uint32_t seed) {
  QImage image = plate(seed);
  letterCentred(image, wordFont(kWordPixelSize), word, kYellow, kWordShadow);
  return image;
}
