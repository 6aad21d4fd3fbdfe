// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// The two pictures of every toggle switch, 19 x 18 on plain blue (0, 0, 160).
// The 12 x 12 square lies in columns and rows 3..14; the bottom-left pixel is
// always the blue surround, which the switch treats as transparent. RGB32.
QImage drawSwitchOff();  // an empty socket: black at the top left to white at the bottom right
QImage drawSwitchOn();   // a raised key: white middle, grey rim, dark bottom and right edges
