#pragma once

#include "dsp/chain.h"

#include <cstdint>
#include <span>

// One sample block, changed in place by the effects.
using TSampleBlock = std::span<std::uint8_t, BlockSize>;

// The seven effects. Each changes the block in place; every value it stores
// saturates into 0..255 and fractions round half to even. 127 is the silence
// value. An amount outside its range is treated as the nearest end of the
// range, so no amount can reach outside the block.

// amount 0..127. Samples 1..2047: below 126 lowered, above 128 raised, by a
// fresh NextRandom(amount) draw per sample (2047 draws per call, always).
void Distortion(TSampleBlock block, std::int32_t amount) noexcept;

// amount 0..50. Samples 1..2046: above 128 raised by amount, then below 126
// lowered by amount. 0 changes nothing.
void Volume(TSampleBlock block, std::int32_t amount) noexcept;

// amount 0..50. Samples 1..2047 become the nearest multiple of amount
// (a tie goes to the even multiple), capped at 255. 0 and 1 change nothing.
void RobotDist(TSampleBlock block, std::int32_t amount) noexcept;

// amount 0..10. Samples 1..2047 strictly between 127 - amount and
// 127 + amount become 127.
void NoiseGate(TSampleBlock block, std::int32_t amount) noexcept;

// amount -40..40. k = amount / 10 rounded half to even. k > 0 reads the block
// in k interleaved passes (faster playback of the whole block); k < 0
// stretches samples 0..1535 over the block (factor 0.75); k = 0 changes
// nothing. Samples 0..2047.
void Pitch(TSampleBlock block, std::int32_t amount) noexcept;

// amount 1..2047. Samples 1..amount become 127.
void Bumpy(TSampleBlock block, std::int32_t amount) noexcept;

// amount 1..2047. Samples amount..2047 become 127.
void Bumpyback(TSampleBlock block, std::int32_t amount) noexcept;
