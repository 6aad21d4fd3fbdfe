// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks a recording of the program's output against the effect chain: the
// program records a known signal in 2048-byte blocks, processes each with the
// settings its controls held at the time, and plays the blocks one after
// another at a fixed lag. Where its blocks begin in the signal is not known,
// so the match tries every phase; the settings change while blocks flow, so
// each block may use the settings it was processed with before or any made
// later, never an earlier one again. A block that reached the server late
// loses its late part, its head: the server plays its fill there (silence,
// 128, on PulseAudio; PipeWire 0.3's PulseAudio server plays 0 for 8-bit
// streams), and the rest of the block stands in its place. Nothing shifts
// the blocks that follow.

#include "dsp/chain.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The sink's silence in 8-bit unsigned samples.
inline constexpr std::uint8_t kSinkSilence = 128;
// What PipeWire 0.3's PulseAudio server plays for an 8-bit stream that has
// nothing there.
inline constexpr std::uint8_t kPipeWireFill = 0;

struct ChainOutputMatch {
  bool matched = false;
  // Why no phase matched: the block where the best phase failed.
  std::string failure;
  // Signal index where the program's first whole block of signal begins (0..2047).
  std::int32_t phase = 0;
  // Whole blocks of signal found in order, and how many used each settings.
  std::size_t blocks = 0;
  std::vector<std::size_t> blocksPerSettings;
  // Blocks that lost their head (or all of it) to the server's fill.
  std::size_t cut = 0;
  // Output index where the first whole block of signal begins.
  std::size_t firstBlockAt = 0;
};

// Matches every whole 2048-byte block of `signal` (as the program's blocks
// cut it) in `output`. `settings` are the successive settings in the order
// they were made; the first applies to the first whole block. Distortion's
// noise generator starts at `firstSeed` with the first block that has
// Distortion on and moves on with each such block, as in the program.
ChainOutputMatch MatchChainOutput(std::span<const std::uint8_t> output, std::span<const std::uint8_t> signal,
                                  std::span<const TEffectSettings> settings, std::uint32_t firstSeed = 0);
