// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/chain.h"

#include "dsp/effects.h"
#include "dsp/test_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ChainTest = FreshGenerator;

// Distortion, Volume, NoiseGate and Pitch stand at the top of their ranges; Pitch 40 gives k = 4,
// four passes over the block.
TEffectSettings AllOn() {
  return {.DistortionOn = true,
          .DistortionAmount = 127,
          .VolumeOn = true,
          .VolumeAmount = 50,
          .RobotDistOn = true,
          .RobotDistAmount = 10,
          .NoiseGateOn = true,
          .NoiseGateAmount = 10,
          .PitchOn = true,
          .PitchAmount = 40,
          .BumpyOn = true,
          .BumpyAmount = 1024,
          .BumpybackOn = true,
          .BumpybackAmount = 1024};
}

// The cast wraps modulo 256, so sample 52 is 260 - 256 = 4. As 5 is odd, any 256 neighbouring
// samples hold every byte value once.
TBlockBytes Ramp() {
  TBlockBytes block;
  for (int i = 0; i < BlockSize; ++i) block[i] = static_cast<std::uint8_t>(i * 5);
  return block;
}

TEST_F(ChainTest, WithEverySwitchOffTheBlockComesOutAsRecorded) {
  TBlockBytes block = Ramp();
  EXPECT_TRUE(ProcessBlock(block.data(), 2048, 2048, TEffectSettings{}));
  EXPECT_EQ(block, Ramp());
  // Distortion moves RandomSeed on by 2047 draws whatever its amount, so a seed still at 0 shows
  // that it did not run.
  EXPECT_EQ(RandomSeed, 0u);
}

TEST_F(ChainTest, ABlockOfAnotherSizeIsSkippedWhole) {
  struct TCase {
    std::int32_t size;
    std::int32_t expectedSize;
  };
  // The last two: sizes that agree but are not what the effects work on.
  const std::vector<TCase> cases{{1000, 2048}, {2047, 2048}, {2049, 2048}, {2048, 1000}, {1000, 1000}, {4096, 4096}};
  for (const TCase& c : cases) {
    // The buffer holds exactly c.size bytes, whatever size the case claims to expect, and its
    // pattern makes a changed sample show up below.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(c.size));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
    const std::vector<std::uint8_t> recorded = data;
    EXPECT_FALSE(ProcessBlock(data.data(), c.size, c.expectedSize, AllOn())) << c.size << " / " << c.expectedSize;
    EXPECT_EQ(data, recorded);
    EXPECT_EQ(RandomSeed, 0u) << "no effect ran";
  }
}

// Both sizes are valid here, so only the null check can turn the call down.
TEST_F(ChainTest, NullDataIsSkipped) { EXPECT_FALSE(ProcessBlock(nullptr, 2048, 2048, AllOn())); }

// 130 is raised to 180, outside the gate's band of 118 to 136, and so survives. The other way
// round the gate would make it 127, which Volume leaves alone.
TEST_F(ChainTest, VolumeRunsBeforeNoiseGate) {
  TBlockBytes block = FilledBlock(130);
  EXPECT_TRUE(ProcessBlock(block.data(), 2048, 2048,
                           {.VolumeOn = true, .VolumeAmount = 50, .NoiseGateOn = true, .NoiseGateAmount = 10}));
  for (int i = 1; i <= 2046; ++i) ASSERT_EQ(block[i], 180) << "sample " << i;
  EXPECT_EQ(block[0], 130);     // neither touches sample 0
  EXPECT_EQ(block[2047], 127);  // Volume leaves the last sample, so the gate silences it
}

TEST_F(ChainTest, BumpyAndBumpybackAtStartUpSilenceAllButSampleZero) {
  TBlockBytes block = Ramp();
  // The amounts left out take their start-up value of 1024: Bumpy fills samples 1 to 1024 and
  // Bumpyback 1024 to 2047, meeting at sample 1024.
  EXPECT_TRUE(ProcessBlock(block.data(), 2048, 2048, {.BumpyOn = true, .BumpybackOn = true}));
  EXPECT_EQ(block[0], Ramp()[0]);
  for (int i = 1; i <= 2047; ++i) ASSERT_EQ(block[i], 127) << "sample " << i;
}

TEST_F(ChainTest, EachSwitchedOnEffectRunsOnceInChainOrder) {
  const TEffectSettings settings = AllOn();
  TBlockBytes viaChain = Ramp();
  ASSERT_TRUE(ProcessBlock(viaChain.data(), 2048, 2048, settings));

  // Distortion inside ProcessBlock has moved the global seed on; back at 0, the direct calls below
  // start from the value the other tests expect at their start.
  RandomSeed = 0;
  TBlockBytes byHand = Ramp();
  Distortion(byHand, settings.DistortionAmount);
  Volume(byHand, settings.VolumeAmount);
  RobotDist(byHand, settings.RobotDistAmount);
  NoiseGate(byHand, settings.NoiseGateAmount);
  Pitch(byHand, settings.PitchAmount);
  Bumpy(byHand, settings.BumpyAmount);
  Bumpyback(byHand, settings.BumpybackAmount);
  EXPECT_EQ(viaChain, byHand);
}

}  // namespace
