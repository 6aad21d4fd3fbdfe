// SPDX-License-Identifier: GPL-3.0-or-later
#include "smile.h"

#include "median_cut.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Paints a glowing face with soft edges and turns it into a one-frame indexed picture whose pixels
// are either opaque or transparent. The layers are painted from the halo up to the mouth, each
// over the last. The pixels are then read twice: once to gather the colours for the palette, once
// to give each pixel its index. Both passes must use the same alpha limit and the same blending,
// or the palette would not fit the pixels.
constexpr int kSize = 100;
constexpr int kPaletteSize = 256;
constexpr std::uint8_t kTransparent = 0;
// Pixels at least this opaque are kept; fainter ones become transparent.
constexpr int kOpaqueFrom = 80;
// Partly transparent pixels are blended over a dark blue close to the window's
// background, so that the halo's edge fades into it rather than into black.
constexpr QRgb kBehind = qRgb(0, 0, 110);
const QPointF kCentre(49.5, 49.5);

void paintHalo(QPainter& painter) {
  QRadialGradient halo(kCentre, 50.0);
  // Opaque up to 35 units from the centre, then alpha falls to 170 at 42 and 0 at 50, so it drops
  // below kOpaqueFrom at about 46.
  halo.setColorAt(0.0, QColor(40, 120, 255, 255));
  halo.setColorAt(0.70, QColor(30, 100, 255, 255));
  halo.setColorAt(0.84, QColor(20, 70, 240, 170));
  halo.setColorAt(1.0, QColor(0, 40, 220, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(halo);
  painter.drawEllipse(kCentre, 50.0, 50.0);
}

void paintFace(QPainter& painter) {
  // Lit from the upper left, glowing brightest a little off centre.
  QRadialGradient glow(QPointF(42, 40), 44.0, QPointF(38, 34));
  glow.setColorAt(0.0, QColor(220, 255, 170));
  glow.setColorAt(0.35, QColor(80, 240, 60));
  glow.setColorAt(0.8, QColor(20, 180, 20));
  glow.setColorAt(1.0, QColor(0, 110, 20));
  painter.setPen(QPen(QColor(0, 90, 30), 1.5));
  painter.setBrush(glow);
  painter.drawEllipse(kCentre, 36.0, 36.0);
}

void paintEye(QPainter& painter, QPointF centre) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 70, 10));
  painter.drawEllipse(centre, 6.5, 7.5);
  painter.setBrush(QColor(200, 255, 200));
  painter.drawEllipse(centre + QPointF(-2.0, -2.5), 1.8, 1.8);
}

void paintSmile(QPainter& painter) {
  QPainterPath smile;
  smile.moveTo(27, 56);
  // The control points only pull the curve: its lowest point is y = 0.25 * 56 + 0.75 * 80 = 74.
  smile.cubicTo(34, 80, 65, 80, 72, 56);
  // Without this the brush left by paintEye would fill the area between the curve and its chord.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 70, 10), 5.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(smile);
}

QImage paintArgb() {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintHalo(painter);
  paintFace(painter);
  paintEye(painter, QPointF(37, 40));
  paintEye(painter, QPointF(62, 40));
  paintSmile(painter);
  return image;
}

// Blends by alpha, rounding to nearest: blue 240 at alpha 128 over 110 gives 175. An opaque pixel
// comes out unchanged.
QRgb overBehind(QRgb pixel) {
  const int a = qAlpha(pixel);
  const auto mix = [a](int front, int back) { return (front * a + back * (255 - a) + 127) / 255; };
  return qRgb(mix(qRed(pixel), qRed(kBehind)), mix(qGreen(pixel), qGreen(kBehind)), mix(qBlue(pixel), qBlue(kBehind)));
}

}  // namespace

GifPicture drawSmile() {
  const QImage argb = paintArgb();
  std::vector<QRgb> opaque;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const QRgb pixel = argb.pixel(x, y);
      if (qAlpha(pixel) >= kOpaqueFrom) opaque.push_back(overBehind(pixel));
    }
  }
  // One entry fewer than the table holds, since index 0 is kept for transparent.
  std::vector<QRgb> colours = medianCutPalette(opaque, kPaletteSize - 1);

  GifPicture smile;
  smile.width = kSize;
  smile.height = kSize;
  smile.transparentIndex = kTransparent;
  smile.palette.assign(kPaletteSize, qRgb(0, 0, 0));
  // Colour i goes to entry i + 1; entries left over when there are fewer colours stay black.
  std::copy(colours.begin(), colours.end(), smile.palette.begin() + 1);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kSize) * kSize, kTransparent);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const QRgb pixel = argb.pixel(x, y);
      if (qAlpha(pixel) < kOpaqueFrom) continue;
      // The search runs on the unshifted list, so 1 is added; the highest index is 254 + 1 = 255,
      // which still fits a byte.
      frame[static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(1 + nearestIndex(colours, overBehind(pixel)));
    }
  }
  smile.frames.push_back(std::move(frame));
  return smile;
}
