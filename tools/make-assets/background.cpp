// SPDX-License-Identifier: GPL-3.0-or-later
#include "background.h"

#include "dice.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 340;
constexpr int kHeight = 300;
constexpr std::uint32_t kSeed = 0x51A7E5u;

int clampByte(double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); }

}  // namespace

QImage drawBackground() {
  Dice dice(kSeed);
  // Streaks run from the top right to the bottom left: their brightness changes
  // quickly across them (along x + y) and slowly along them (along x - y).
  const ValueNoise across(dice, 97, 61, 5.0);
  const ValueNoise acrossFine(dice, 193, 61, 2.0);
  const ValueNoise along(dice, 61, 29, 40.0);
  const ValueNoise mottle(dice, 89, 79, 4.0);

  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const double u = (x + y) * 0.7071;  // across the streaks
      const double v = (x - y) * 0.7071;  // along the streaks
      const double contrast = 0.75 + 0.35 * along.sample(v, u * 0.15);
      const double streak = contrast * (0.75 * across.sample(u, v * 0.02) + 0.35 * acrossFine.sample(u, v * 0.05));
      const double grain = dice.between(-1.0, 1.0);
      const double blue = 128.0 + 52.0 * streak + 12.0 * mottle.sample(x, y) + 6.0 * grain;
      // A few sparks and pits, far outside the usual range.
      const double spark = dice.unit();
      double b = blue;
      if (spark < 0.004) b = dice.between(190.0, 235.0);
      else if (spark < 0.008) b = dice.between(30.0, 70.0);
      const int level = clampByte(b);
      const int redGreen = dice.unit() < 0.5 ? 0 : level / 60;  // 0..3: a faint hint, never a visible tint
      line[x] = qRgb(redGreen, redGreen, level);
    }
  }
  return image;
}
