// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The program's icon (icon_design.h) as an SVG document: one filled path per
// shape of the drawing, in its design units, for the desktop's scalable icon.
QByteArray iconSvg();
