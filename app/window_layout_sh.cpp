// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-window-layout: prints the main window's part rectangles
// (app/window_layout.h) as bash arrays, place_NAME=(left top width height),
// for the scripts that click the real window. The build writes its output to
// window-layout.sh beside the program.

#include "app/window_layout.h"

#include <cstdio>

int main() {
  std::printf("# The main window's parts, from app/window_layout.h: place_NAME=(left top width height)\n");
  for (const TControlPlace& place : WindowLayout) {
    std::printf("place_%.*s=(%d %d %d %d)\n", static_cast<int>(place.Name.size()), place.Name.data(), place.Left,
                place.Top, place.Width, place.Height);
  }
  return 0;
}
