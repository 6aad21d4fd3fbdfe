// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TColor (0x00RRGGBB) as Qt's colour, for the controls' painting.

#include "platform/vcl/colors.h"

#include <QColor>

inline QColor ToQColor(TColor color) {
  return {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
          static_cast<int>(color & 0xFF)};
}
