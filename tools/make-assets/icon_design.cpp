// SPDX-License-Identifier: GPL-3.0-or-later
#include "icon_design.h"

#include <QPointF>
#include <QRectF>

#include <cmath>
#include <numbers>

namespace {

QPainterPath rectangle(double x, double y, double width, double height) {
  QPainterPath path;
  path.addRect(x, y, width, height);
  return path;
}

QPainterPath circle(double x, double y, double radius) {
  QPainterPath path;
  path.addEllipse(QPointF(x, y), radius, radius);
  return path;
}

// The angle, in Qt's degrees (counter-clockwise from three o'clock, y down),
// at which a circle around centreY of this radius meets the line y.
double meetingAngle(double centreY, double radius, double y) {
  return std::asin((centreY - y) / radius) * 180.0 / std::numbers::pi;
}

// The smile: the part of a ring around (16, 14), radii 7.6 to 9.6, below
// the line y = 19, bounded by that line at both ends.
QPainterPath smile() {
  const QPointF centre(16.0, 14.0);
  constexpr double kInner = 7.6;
  constexpr double kOuter = 9.6;
  constexpr double kBottomOfMouth = 19.0;
  const auto ring = [&](double radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  };
  // Below the centre the angles are negative; the left end is 180 degrees on.
  const double outer = meetingAngle(centre.y(), kOuter, kBottomOfMouth);
  const double inner = meetingAngle(centre.y(), kInner, kBottomOfMouth);
  QPainterPath path;
  path.arcMoveTo(ring(kOuter), 180.0 - outer);
  path.arcTo(ring(kOuter), 180.0 - outer, 180.0 + 2 * outer);
  path.arcTo(ring(kInner), inner, -(180.0 + 2 * inner));
  path.closeSubpath();
  return path;
}

}  // namespace

std::vector<IconShape> iconDesign() {
  constexpr double kSide = kIconDesignSize;
  std::vector<IconShape> shapes{
      // The blue square, with a one-unit bevel: light at the top and left,
      // deep at the bottom and right (over the light one at the corners).
      {kIconBlue, rectangle(0, 0, kSide, kSide)},
      {kIconLightBlue, rectangle(0, 0, kSide, 1)},
      {kIconLightBlue, rectangle(0, 0, 1, kSide)},
      {kIconDeepBlue, rectangle(kSide - 1, 0, 1, kSide)},
      {kIconDeepBlue, rectangle(0, kSide - 1, kSide, 1)},
      // The face with its dark edge, lit at the upper left.
      {kIconDarkGreen, circle(16.0, 16.0, 14.5)},
      {kIconGreen, circle(16.0, 16.0, 13.3)},
      {kIconBrightGreen, circle(13.0, 12.0, 8.0)},
      {kIconHighlight, circle(10.5, 9.0, 2.2)},
  };
  // Each eye: a red pupil in a bright green ring with a dark green edge.
  for (const double eyeX : {11.0, 21.0}) {
    shapes.push_back({kIconDarkestGreen, circle(eyeX, 12.0, 3.8)});
    shapes.push_back({kIconBrightGreen, circle(eyeX, 12.0, 2.9)});
    shapes.push_back({kIconRed, circle(eyeX, 12.0, 1.6)});
  }
  shapes.push_back({kIconDarkestGreen, smile()});
  return shapes;
}
