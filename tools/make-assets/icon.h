// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// The program's icon (icon_design.h) in pixels.

// 32 x 32 in 16 colours, each pixel the colour of the drawing at the pixel's
// centre, with no smoothed edges: an indexed image with a 16-entry colour
// table, the window's own icon.
QImage drawIcon16Colours();

// size x size pixels, the edges smoothed; full colour, opaque.
QImage drawIcon(int size);
