// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// The title banner, 329 x 27: "Quarvel Audio DSP" in yellow rounded
// hand-lettered type (titleFont()) on black. RGB32. Needs a QGuiApplication.
QImage drawTitle();
