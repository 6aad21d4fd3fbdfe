#pragma once

#include <cstdint>

// The noise generator that Distortion draws from: a linear congruential
// generator with one state for the whole process. The state is 0 when the
// program starts and is never reseeded, so the noise sequence runs on across
// blocks and across stopping and starting audio.
extern std::uint32_t RandomSeed;

// Advances RandomSeed (seed * 134775813 + 1, modulo 2^32) and returns
// (n * seed) div 2^32: an integer from 0 to n - 1, or 0 when n is 0.
std::uint32_t NextRandom(std::uint32_t n) noexcept;
