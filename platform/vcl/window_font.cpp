// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/window_font.h"

// Asks for the family by name, with a sans-serif hint as fallback.
QFont WindowFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}
