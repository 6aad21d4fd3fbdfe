// SPDX-License-Identifier: GPL-3.0-or-later
#include "icon.h"

#include "icon_design.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// A classic 16-colour table: the drawing's colours and the remaining ones.
constexpr std::array<QRgb, 16> kSixteenColours{
    qRgb(0, 0, 0),   kIconDeepBlue,     kIconBlue,           kIconLightBlue,    kIconDarkestGreen, kIconDarkGreen,
    kIconGreen,      kIconBrightGreen,  kIconHighlight,      kIconRed,          qRgb(144, 0, 0),   qRgb(255, 255, 255),
    qRgb(0, 0, 128), qRgb(0, 128, 255), qRgb(128, 128, 128), qRgb(255, 255, 0),
};

// The colour of the topmost shape of the drawing at a point.
QRgb colourAt(const std::vector<IconShape>& design, QPointF point) {
  const auto top = std::find_if(design.rbegin(), design.rend(),
                                [&](const IconShape& shape) { return shape.outline.contains(point); });
  if (top == design.rend()) throw std::logic_error("the icon's drawing does not cover its whole square");
  return top->colour;
}

}  // namespace

QImage drawIcon16Colours() {
  const std::vector<IconShape> design = iconDesign();
  const QList<QRgb> table(kSixteenColours.begin(), kSixteenColours.end());
  QImage icon(kIconDesignSize, kIconDesignSize, QImage::Format_Indexed8);
  icon.setColorTable(table);
  for (int y = 0; y < kIconDesignSize; ++y) {
    for (int x = 0; x < kIconDesignSize; ++x) {
      const auto index = table.indexOf(colourAt(design, QPointF(x + 0.5, y + 0.5)));
      if (index < 0) throw std::logic_error("the icon's drawing has a colour outside its 16-colour table");
      icon.setPixel(x, y, static_cast<uint>(index));
    }
  }
  return icon;
}

QImage drawIcon(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::black);  // all covered by the square; filled so that no stray memory shows through
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double scale = static_cast<double>(size) / kIconDesignSize;
  painter.scale(scale, scale);
  for (const IconShape& shape : iconDesign()) painter.fillPath(shape.outline, QColor::fromRgb(shape.colour));
  return image;
}
