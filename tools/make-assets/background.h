// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// The window's background texture, 340 x 300: dark, mottled diagonal streaks
// in shades of pure blue (red and green near 0, blue mostly 76..184 with a few
// darker and brighter pixels). RGB32, drawn from a fixed seed.
QImage drawBackground();
