// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// The two typefaces the pictures are lettered in. Both are free fonts shipped
// by Debian and installed by scripts/install-deps:
//   titleFont   Comic Neue Bold, package fonts-comic-neue: the rounded,
//               hand-lettered type of the title banner
//   wordFont    Liberation Sans Bold, package fonts-liberation2: the bold
//               sans-serif words of the button plates and the level meter
// The fonts are loaded from their files, not looked up by family name, so that
// no other installed font can stand in for them. Throws std::runtime_error
// naming the package when a file is missing. Needs a QGuiApplication.
QFont titleFont(int pixelSize);
QFont wordFont(int pixelSize);
