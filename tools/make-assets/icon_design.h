// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QRgb>

#include <vector>

// The program's icon as one drawing, in a square of kIconDesignSize units: a
// green smiling face on a blue square with a bevel, the eyes green rings with
// red pupils, lit at the upper left. Each size of the icon and its SVG are
// made from this list alone.

inline constexpr int kIconDesignSize = 32;

// The colours of the drawing; the 16-colour icon's table holds each of them.
inline constexpr QRgb kIconDeepBlue = qRgb(0, 0, 96);
inline constexpr QRgb kIconBlue = qRgb(0, 0, 176);
inline constexpr QRgb kIconLightBlue = qRgb(48, 88, 232);
inline constexpr QRgb kIconDarkestGreen = qRgb(0, 56, 0);
inline constexpr QRgb kIconDarkGreen = qRgb(0, 128, 0);
inline constexpr QRgb kIconGreen = qRgb(0, 196, 0);
inline constexpr QRgb kIconBrightGreen = qRgb(80, 255, 64);
inline constexpr QRgb kIconHighlight = qRgb(192, 255, 160);
inline constexpr QRgb kIconRed = qRgb(255, 0, 0);

// One filled shape of the drawing; later shapes lie on top of earlier ones.
struct IconShape {
  QRgb colour;
  QPainterPath outline;
};

// The shapes from the bottom up, in design units.
std::vector<IconShape> iconDesign();
