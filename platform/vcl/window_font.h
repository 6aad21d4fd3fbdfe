// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's font: a sans-serif with the metrics the layout was made for,
// 11 pixels high (8 point at 96 pixels per inch).

#include <QFont>

// "Liberation Sans" when installed; otherwise the sans-serif face that
// fontconfig picks. Sized in pixels, so the screen's resolution does not
// change the layout.
QFont WindowFont();
