// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/random.h"

#include "dsp/test_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using RandomTest = FreshGenerator;

TEST_F(RandomTest, DrawsFromStartUpFollowTheKnownSequence) {
  // The second draw is still 0 because the seed is then 134775814, and 15 times that is below
  // 2^32.
  constexpr std::array<std::uint32_t, 12> expected{0, 0, 12, 3, 4, 10, 4, 2, 5, 6, 1, 7};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(NextRandom(15), expected[i]) << "draw " << i;
}

// From state 0 the step gives 0 * 134775813 + 1 = 1, and any 32-bit bound times 1 has an upper
// word of 0.
TEST_F(RandomTest, FirstDrawSetsTheSeedToOneAndReturnsZeroForAnyBound) {
  EXPECT_EQ(NextRandom(0xFFFFFFFFu), 0u);
  EXPECT_EQ(RandomSeed, 1u);
}

TEST_F(RandomTest, SeedAdvancesByTheCongruentialStepModulo2To32) {
  RandomSeed = 0xFFFFFFFFu;
  NextRandom(7);
  // 0xFFFFFFFF * 134775813 + 1 = -134775813 + 1 (mod 2^32)
  EXPECT_EQ(RandomSeed, 0u - 134775813u + 1u);
}

TEST_F(RandomTest, BoundZeroReturnsZeroButStillAdvances) {
  NextRandom(0);
  NextRandom(0);
  EXPECT_EQ(NextRandom(0), 0u);
  // Three steps from 0: first 1, then 134775813 + 1, then that times 134775813 plus 1.
  EXPECT_EQ(RandomSeed, (134775813u + 1u) * 134775813u + 1u);
}

TEST_F(RandomTest, ResultIsTheUpperWordOfBoundTimesSeed) {
  // Seeds just below and at 2^32 * 50 / 127 split the draws 49 and 50.
  const auto seedOfFifty = static_cast<std::uint32_t>((std::uint64_t{50} << 32) / 127 + 1);
  // NextRandom steps before it multiplies, so SeedBefore makes the step land exactly on the wanted
  // seed.
  RandomSeed = SeedBefore(seedOfFifty);
  EXPECT_EQ(NextRandom(127), 50u);
  RandomSeed = SeedBefore(seedOfFifty - 1u);
  EXPECT_EQ(NextRandom(127), 49u);
}

}  // namespace
