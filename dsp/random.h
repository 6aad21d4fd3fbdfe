// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The noise generator that Distortion draws from: a linear congruential
// generator with one state for the whole process. The state is 0 when the
// program starts and is never reseeded, so the noise sequence runs on across
// blocks and across stopping and starting audio.
extern std::uint32_t RandomSeed;

// The generator's step: seed := seed * RandomMultiplier + 1, modulo 2^32.
inline constexpr std::uint32_t RandomMultiplier = 0x08088405;  // 134775813

// `Steps` steps of the generator taken at once: seed * Multiplier + Increment.
struct TRandomJump {
  std::uint32_t Multiplier = 1;
  std::uint32_t Increment = 0;

  constexpr std::uint32_t operator()(std::uint32_t seed) const noexcept { return seed * Multiplier + Increment; }
};

constexpr TRandomJump RandomJump(std::uint32_t steps) noexcept {
  TRandomJump jump;
  for (std::uint32_t i = 0; i < steps; ++i)
    jump = {jump.Multiplier * RandomMultiplier, jump.Increment * RandomMultiplier + 1};
  return jump;
}

// Advances RandomSeed (seed * 134775813 + 1, modulo 2^32) and returns
// (n * seed) div 2^32: an integer from 0 to n - 1, or 0 when n is 0.
std::uint32_t NextRandom(std::uint32_t n) noexcept;
