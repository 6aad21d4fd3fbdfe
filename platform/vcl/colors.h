// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colours of the window's controls, as 0x00RRGGBB (8 bits each of red,
// green and blue; the top byte is always 0).

#include <cstdint>

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x000080;
inline constexpr TColor clYellow = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
