// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gif_file.h"

// The smiling face, 100 x 100, one frame: a glowing green face with two round
// eyes and a wide smile, in a blue halo; everything around it is the
// transparent colour (index 0). 256-entry colour table.
GifPicture drawSmile();
