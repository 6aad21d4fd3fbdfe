// SPDX-License-Identifier: GPL-3.0-or-later
// Each effect against its straightforward reference formulation, over random
// blocks and every amount of its range.

#include "dsp/effects.h"
#include "dsp/reference_effects.h"
#include "dsp/test_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// Runs each effect and its Reference counterpart on the same random block and demands equal bytes,
// for this many blocks at each amount of the slider range in EffectTable. One parameterised test
// covers the effects that need only a block and an amount. Distortion has a test of its own
// because its result also depends on a seed. Both tests take their input from RandomBlocks.
constexpr int BlocksPerAmount = 8;

// Random blocks: uniform bytes, and bytes near the middle band where the
// effects' thresholds lie.
class RandomBlocks {
 public:
  TBlockBytes Next() {
    TBlockBytes block;
    // Uniform and near-middle blocks alternate, starting with a uniform one, so eight blocks per
    // amount make four of each kind.
    const bool nearMiddle = (count_++ % 2) == 1;
    // 100 to 155 takes in the 126 and 128 thresholds and the widest gate band, 118 to 136. The
    // distribution is over int because the standard does not allow it a byte type.
    std::uniform_int_distribution<int> values(nearMiddle ? 100 : 0, nearMiddle ? 155 : 255);
    for (std::uint8_t& sample : block) sample = static_cast<std::uint8_t>(values(engine_));
    return block;
  }

  // Draws from the same engine as Next, so a call here also changes the blocks that follow.
  std::uint32_t NextSeed() { return static_cast<std::uint32_t>(engine_()); }

 private:
  // A fixed seed repeats the same sequence on each run, so a reported amount and block number can
  // be reproduced.
  std::mt19937 engine_{20261222};
  int count_ = 0;
};

struct TEffectUnderTest {
  std::string name;
  TEffect effect;
  void (*real)(TSampleBlock, std::int32_t) noexcept;
  Reference::TBlock (*reference)(const Reference::TBlock&, int);
};

class EffectAgainstReference : public ::testing::TestWithParam<TEffectUnderTest> {};

TEST_P(EffectAgainstReference, MatchesOverRandomBlocksAndEveryAmount) {
  const TEffectUnderTest& under = GetParam();
  RandomBlocks blocks;
  for (std::int32_t amount = EffectRow(under.effect).Min; amount <= EffectRow(under.effect).Max; ++amount)
    for (int n = 0; n < BlocksPerAmount; ++n) {
      const TBlockBytes recorded = blocks.Next();
      // The effect overwrites its block, so it gets a copy and the reference still reads the
      // recorded samples.
      TBlockBytes real = recorded;
      under.real(real, amount);
      ASSERT_EQ(real, under.reference(recorded, amount)) << "amount " << amount << ", block " << n;
    }
}

// The lambda names each case after its effect; googletest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectAgainstReference,
    ::testing::Values(TEffectUnderTest{"Volume", TEffect::Volume, Volume, Reference::Volume},
                      TEffectUnderTest{"RobotDist", TEffect::RobotDist, RobotDist, Reference::RobotDist},
                      TEffectUnderTest{"NoiseGate", TEffect::NoiseGate, NoiseGate, Reference::NoiseGate},
                      TEffectUnderTest{"Pitch", TEffect::Pitch, Pitch, Reference::Pitch},
                      TEffectUnderTest{"Bumpy", TEffect::Bumpy, Bumpy, Reference::Bumpy},
                      TEffectUnderTest{"Bumpyback", TEffect::Bumpyback, Bumpyback, Reference::Bumpyback}),
    [](const ::testing::TestParamInfo<TEffectUnderTest>& info) { return info.param.name; });

// Distortion also carries the generator: both start from the same random
// seed and must end on the same one.
TEST(DistortionAgainstReference, MatchesOverRandomBlocksSeedsAndEveryAmount) {
  RandomBlocks blocks;
  for (std::int32_t amount = EffectRow(TEffect::Distortion).Min; amount <= EffectRow(TEffect::Distortion).Max; ++amount)
    for (int n = 0; n < BlocksPerAmount; ++n) {
      const TBlockBytes recorded = blocks.Next();
      std::uint32_t referenceSeed = blocks.NextSeed();
      // Distortion draws from this global, while the reference is handed its seed as an argument.
      RandomSeed = referenceSeed;
      TBlockBytes real = recorded;
      Distortion(real, amount);
      ASSERT_EQ(real, Reference::Distortion(recorded, amount, referenceSeed)) << "amount " << amount << ", block " << n;
      // This matters at amount 0 too, where the block stays as it was but the seed still moves on
      // by 2047 draws.
      ASSERT_EQ(RandomSeed, referenceSeed);
    }
}

}  // namespace
