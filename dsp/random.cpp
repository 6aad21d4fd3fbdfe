// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/random.h"

std::uint32_t RandomSeed = 0;

std::uint32_t NextRandom(std::uint32_t n) noexcept {
  RandomSeed = RandomSeed * RandomMultiplier + 1;  // unsigned: wraps modulo 2^32
  // The product needs 64 bits; its upper word stays below n because RandomSeed is below 2^32.
  return static_cast<std::uint32_t>((std::uint64_t{n} * RandomSeed) >> 32);
}
