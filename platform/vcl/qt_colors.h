#pragma once
// TColor (0x00RRGGBB) as Qt's colour, for the controls' painting.

#include <QColor>

#include "platform/vcl/colors.h"

inline QColor ToQColor(TColor color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}
