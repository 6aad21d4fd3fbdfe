// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gif_file.h"

// The level meter: a white panel sunk into the window with a column of up to
// seven olive lamps, 31 x 86 pixels, 16 frames (0 = no lamp ... 7 = seven
// lamps, 8 = seven lamps and the word "Overload"; 9 to 15 repeat 7 down to 1),
// one global colour table of 128 entries, no transparent colour, 12 hundredths
// of a second per frame. Needs a QGuiApplication (the word is lettered in
// wordFont()).
GifPicture drawMeter();
