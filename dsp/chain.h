// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/effect_table.h"
#include "dsp/sample_block.h"

#include <cstdint>

// Runs the switched-on effects in the order of EffectTable (Distortion,
// Volume, RobotDist, NoiseGate, Pitch, Bumpy, Bumpyback) on the block in
// place, and returns true. Returns false and leaves the block as it is when
// size differs from expectedSize, when expectedSize is not BlockSize (the
// effects only work on 2048 samples) or when data is null.
bool ProcessBlock(std::uint8_t* data, std::int32_t size, std::int32_t expectedSize,
                  const TEffectSettings& settings) noexcept;
