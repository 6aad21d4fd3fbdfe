// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's size and where each of its parts lies in its client
// area, in pixels: the one place for these figures. The window is built
// from them, the tests click and look at them, and the bench scripts read
// the parts' rectangles from window-layout.sh, which the build writes beside
// the program (window_layout_sh.cpp).

#include <array>
#include <string_view>

struct TControlPlace {
  std::string_view Name;  // the part's object name
  int Left;
  int Top;
  int Width;
  int Height;
};

struct TWindowSize {
  int Width;
  int Height;
};

// The main window's client area, where the parts below lie...
inline constexpr TWindowSize WindowClientSize{330, 274};
// ...and its size with the frame, by which it is centred on the screen.
inline constexpr TWindowSize WindowOuterSize{338, 301};

namespace WindowPlace {
// The background, the whole client area.
inline constexpr TControlPlace Image2{"Image2", 0, 0, WindowClientSize.Width, WindowClientSize.Height};
inline constexpr TControlPlace Image1{"Image1", 0, 0, 329, 33};                     // the title banner
inline constexpr TControlPlace RxGIFAnimator1{"RxGIFAnimator1", 296, 184, 31, 86};  // the level meter
inline constexpr TControlPlace PaintBox1{"PaintBox1", 80, 184, 209, 89};            // the scope box
inline constexpr TControlPlace Image3{"Image3", 208, 48, 105, 105};                 // the smiling face
inline constexpr TControlPlace RxSwitch1{"RxSwitch1", 80, 168, 65, 17};             // "Graph ?"
inline constexpr TControlPlace BitBtn1{"BitBtn1", 0, 176, 75, 25};                  // Start
inline constexpr TControlPlace BitBtn2{"BitBtn2", 0, 200, 75, 25};                  // Stop
inline constexpr TControlPlace BitBtn3{"BitBtn3", 0, 224, 75, 25};                  // the web page
inline constexpr TControlPlace BitBtn4{"BitBtn4", 0, 248, 75, 25};                  // the manual
// The sliders; TrackBar5 (Pitch) lies between TrackBar4 and TrackBar6.
inline constexpr TControlPlace TrackBar1{"TrackBar1", 88, 40, 105, 17};
inline constexpr TControlPlace TrackBar2{"TrackBar2", 88, 56, 105, 17};
inline constexpr TControlPlace TrackBar3{"TrackBar3", 88, 72, 105, 17};
inline constexpr TControlPlace TrackBar4{"TrackBar4", 88, 88, 105, 17};
inline constexpr TControlPlace TrackBar5{"TrackBar5", 88, 104, 105, 17};
inline constexpr TControlPlace TrackBar6{"TrackBar6", 88, 120, 105, 17};
inline constexpr TControlPlace TrackBar7{"TrackBar7", 88, 136, 105, 17};
// The effect switches, top to bottom in chain order.
inline constexpr TControlPlace RxSwitch2{"RxSwitch2", 0, 40, 81, 17};
inline constexpr TControlPlace RxSwitch3{"RxSwitch3", 0, 56, 81, 17};
inline constexpr TControlPlace RxSwitch4{"RxSwitch4", 0, 72, 81, 17};
inline constexpr TControlPlace RxSwitch5{"RxSwitch5", 0, 88, 81, 17};
inline constexpr TControlPlace RxSwitch6{"RxSwitch6", 0, 104, 81, 17};
inline constexpr TControlPlace RxSwitch7{"RxSwitch7", 0, 120, 81, 17};
inline constexpr TControlPlace RxSwitch8{"RxSwitch8", 0, 136, 81, 17};
}  // namespace WindowPlace

// Every part above, for whoever goes through them all.
inline constexpr std::array<TControlPlace, 24> WindowLayout{{
    WindowPlace::Image2,    WindowPlace::Image1,    WindowPlace::RxGIFAnimator1, WindowPlace::PaintBox1,
    WindowPlace::Image3,    WindowPlace::RxSwitch1, WindowPlace::BitBtn1,        WindowPlace::BitBtn2,
    WindowPlace::BitBtn3,   WindowPlace::BitBtn4,   WindowPlace::TrackBar1,      WindowPlace::TrackBar2,
    WindowPlace::TrackBar3, WindowPlace::TrackBar4, WindowPlace::TrackBar5,      WindowPlace::TrackBar6,
    WindowPlace::TrackBar7, WindowPlace::RxSwitch2, WindowPlace::RxSwitch3,      WindowPlace::RxSwitch4,
    WindowPlace::RxSwitch5, WindowPlace::RxSwitch6, WindowPlace::RxSwitch7,      WindowPlace::RxSwitch8,
}};
