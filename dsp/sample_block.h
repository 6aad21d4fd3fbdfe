// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

// Samples per second of the sound the program records, changes and plays.
inline constexpr std::int32_t SampleRate = 44100;

// Bytes in one sample block: 2048 unsigned 8-bit mono samples, about
// 46.4 ms of sound at SampleRate. The effects' index bounds are fixed to
// this size.
inline constexpr std::int32_t BlockSize = 2048;

// One sample block, changed in place by the effects.
using TSampleBlock = std::span<std::uint8_t, BlockSize>;
