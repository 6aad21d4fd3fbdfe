#pragma once

#include <cstdint>
#include <span>

// Bytes in one sample block: 2048 unsigned 8-bit mono samples at 44100 Hz,
// about 46.4 ms of sound. The effects' index bounds are fixed to this size.
inline constexpr std::int32_t BlockSize = 2048;

// One sample block, changed in place by the effects.
using TSampleBlock = std::span<std::uint8_t, BlockSize>;
