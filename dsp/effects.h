// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/sample_block.h"

#include <cstdint>

// The seven effects. Each changes the block in place; every value it stores
// saturates into 0..255 and fractions round half to even. 127 is the silence
// value. Each amount's range is in EffectTable (dsp/effect_table.h); an amount
// outside it is treated as the nearest end of the range, so no amount can
// reach outside the block.

// Samples 1..2047: below 126 lowered, above 128 raised, by a
// fresh NextRandom(amount) draw per sample (2047 draws per call, always).
void Distortion(TSampleBlock block, std::int32_t amount) noexcept;

// Samples 1..2046: above 128 raised by amount, then below 126
// lowered by amount. 0 changes nothing.
void Volume(TSampleBlock block, std::int32_t amount) noexcept;

// Samples 1..2047 become the nearest multiple of amount
// (a tie goes to the even multiple), capped at 255. 0 and 1 change nothing.
void RobotDist(TSampleBlock block, std::int32_t amount) noexcept;

// Samples 1..2047 strictly between 127 - amount and
// 127 + amount become 127.
void NoiseGate(TSampleBlock block, std::int32_t amount) noexcept;

// k = amount / 10 rounded half to even. k > 0 reads the block
// in k interleaved passes (faster playback of the whole block); k < 0
// stretches samples 0..1535 over the block (factor 0.75); k = 0 changes
// nothing. Samples 0..2047.
void Pitch(TSampleBlock block, std::int32_t amount) noexcept;

// Samples 1..amount become 127.
void Bumpy(TSampleBlock block, std::int32_t amount) noexcept;

// Samples amount..2047 become 127.
void Bumpyback(TSampleBlock block, std::int32_t amount) noexcept;
