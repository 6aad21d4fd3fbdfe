// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by the dsp tests.

#include "dsp/chain.h"
#include "dsp/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using TBlockBytes = std::array<std::uint8_t, BlockSize>;

inline TBlockBytes FilledBlock(std::uint8_t value) {
  TBlockBytes block;
  block.fill(value);
  return block;
}

// The seed from which the generator's next step reaches `seed`:
// (seed - 1) times the inverse of 134775813 modulo 2^32.
inline std::uint32_t SeedBefore(std::uint32_t seed) {
  std::uint32_t inverse = 134775813u;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 5; ++i) inverse *= 2u - 134775813u * inverse;
  return (seed - 1u) * inverse;
}

// Every test starts from the generator's state at program start.
class FreshGenerator : public ::testing::Test {
 protected:
  void SetUp() override { RandomSeed = 0; }
};
