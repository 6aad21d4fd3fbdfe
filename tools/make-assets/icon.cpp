#include "icon.h"

#include <array>
#include <cmath>

namespace {

constexpr int kSize = 32;

enum Colour : int {
  kBlack,
  kDeepBlue,
  kBlue,
  kLightBlue,
  kDarkestGreen,
  kDarkGreen,
  kGreen,
  kBrightGreen,
  kHighlight,
  kRed,
  kDarkRed,
  kWhite,
  kNavy,
  kSkyBlue,
  kGrey,
  kYellow,
  kColours
};

const std::array<QRgb, kColours> kPalette{
    qRgb(0, 0, 0),   qRgb(0, 0, 96),    qRgb(0, 0, 176),     qRgb(48, 88, 232), qRgb(0, 56, 0),  qRgb(0, 128, 0),
    qRgb(0, 196, 0), qRgb(80, 255, 64), qRgb(192, 255, 160), qRgb(255, 0, 0),   qRgb(144, 0, 0), qRgb(255, 255, 255),
    qRgb(0, 0, 128), qRgb(0, 128, 255), qRgb(128, 128, 128), qRgb(255, 255, 0),
};

double distance(double x, double y, double cx, double cy) { return std::hypot(x - cx, y - cy); }

// The colour of pixel (x, y), measured at the pixel's centre.
int iconPixel(int px, int py) {
  const double x = px + 0.5;
  const double y = py + 0.5;
  // The blue square, with a one-pixel bevel: light at the top and left, deep at the bottom and right.
  int colour = kBlue;
  if (px == kSize - 1 || py == kSize - 1) colour = kDeepBlue;
  else if (px == 0 || py == 0) colour = kLightBlue;

  const double face = distance(x, y, 16.0, 16.0);
  if (face > 14.5) return colour;
  colour = face > 13.3 ? kDarkGreen : kGreen;
  if (distance(x, y, 13.0, 12.0) < 8.0 && face <= 13.3) colour = kBrightGreen;
  if (distance(x, y, 10.5, 9.0) < 2.2) colour = kHighlight;

  // Eyes: a red pupil in a bright green ring with a dark green edge.
  for (const double eyeX : {11.0, 21.0}) {
    const double eye = distance(x, y, eyeX, 12.0);
    if (eye < 1.6) return kRed;
    if (eye < 2.9) return kBrightGreen;
    if (eye < 3.8) return kDarkestGreen;
  }

  // The smile: the lower part of a ring around a point above the mouth.
  const double mouth = distance(x, y, 16.0, 14.0);
  if (y > 19.0 && mouth > 7.6 && mouth < 9.6) return kDarkestGreen;
  return colour;
}

}  // namespace

QImage drawIcon() {
  QImage icon(kSize, kSize, QImage::Format_Indexed8);
  icon.setColorCount(kColours);
  for (int i = 0; i < kColours; ++i) icon.setColor(i, kPalette[static_cast<std::size_t>(i)]);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) icon.setPixel(x, y, static_cast<uint>(iconPixel(x, y)));
  }
  return icon;
}
