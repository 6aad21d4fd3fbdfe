// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/effects.h"

#include "dsp/test_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using EffectsTest = FreshGenerator;

// One sample value through one effect at one amount, at index 1 and at the
// last index the effect works on.
struct TSampleCase {
  std::int32_t amount;
  std::uint8_t in;
  std::uint8_t out;
};

using TEffectFunction = void (*)(TSampleBlock, std::int32_t) noexcept;

// Fills the whole block with one value so that a single call shows both index 1 and lastIndex. The
// effects write in place, so each case needs a fresh block. lastIndex is 2046 for Volume and 2047
// for the other effects tested this way.
void ExpectSampleCases(TEffectFunction effect, std::size_t lastIndex, const std::vector<TSampleCase>& cases) {
  for (const TSampleCase& c : cases) {
    TBlockBytes block = FilledBlock(c.in);
    effect(block, c.amount);
    EXPECT_EQ(block[1], c.out) << "amount " << c.amount << ", sample " << int(c.in);
    EXPECT_EQ(block[lastIndex], c.out) << "amount " << c.amount << ", sample " << int(c.in);
  }
}

// Values 126 to 128 never move, while 129 and 125 are the first to change on either side. Results
// saturate instead of wrapping: at amount 50, 206 would become 256 and gives 255, and 10 would
// become -40 and gives 0.
TEST_F(EffectsTest, VolumeRaisesAboveAndLowersBelowTheMiddleBand) {
  ExpectSampleCases(Volume, 2046,
                    {{50, 250, 255},
                     {50, 206, 255},
                     {50, 200, 250},
                     {50, 129, 179},
                     {50, 128, 128},
                     {50, 127, 127},
                     {50, 126, 126},
                     {50, 125, 75},
                     {50, 100, 50},
                     {50, 10, 0},
                     {50, 0, 0},
                     {1, 129, 130},
                     {1, 125, 124},
                     {0, 129, 129},
                     {0, 125, 125},
                     {0, 0, 0},
                     {0, 255, 255}});
}

// Volume stops at index 2046, one short of the others. A 10 at either end would drop to 0 at
// amount 50 if it were touched, while the 200 at 2046 must rise to 250.
TEST_F(EffectsTest, VolumeLeavesTheFirstAndLastSampleAlone) {
  TBlockBytes block = FilledBlock(200);
  block[0] = 10;
  block[2047] = 10;
  Volume(block, 50);
  EXPECT_EQ(block[0], 10);
  EXPECT_EQ(block[2047], 10);
  EXPECT_EQ(block[2046], 250);
}

TEST_F(EffectsTest, RobotDistRoundsToTheNearestMultipleWithTiesToEven) {
  ExpectSampleCases(RobotDist, 2047, {{10, 5, 0},     {10, 15, 20},   {10, 25, 20},   {10, 35, 40},   {10, 127, 130},
                                      {10, 128, 130}, {10, 253, 250}, {10, 255, 255}, {50, 25, 0},    {50, 26, 50},
                                      {50, 75, 100},  {50, 125, 100}, {50, 128, 150}, {50, 255, 250}, {2, 5, 4},
                                      {2, 15, 16},    {2, 255, 255},  {1, 0, 0},      {1, 77, 77},    {1, 255, 255}});
}

// Zero cannot be a divisor, so it has to behave as a step of 1, which maps each value to itself.
// Comparing with the untouched fill as well rules out both calls changing the block in the same
// way.
TEST_F(EffectsTest, RobotDistAtZeroLeavesTheBlockAsAtOne) {
  for (const std::uint8_t value : {0, 1, 77, 127, 128, 255}) {
    TBlockBytes atZero = FilledBlock(value);
    TBlockBytes atOne = atZero;
    RobotDist(atZero, 0);
    RobotDist(atOne, 1);
    EXPECT_EQ(atZero, FilledBlock(value));
    EXPECT_EQ(atZero, atOne);
  }
}

// The band is 127 - amount to 127 + amount with both limits excluded, so amount 10 silences 118 to
// 136 but keeps 117 and 137. At amount 1 only 127 itself is inside, and at 0 nothing is, so
// neither changes a sample.
TEST_F(EffectsTest, NoiseGateSilencesOnlyStrictlyInsideTheBand) {
  ExpectSampleCases(NoiseGate, 2047,
                    {{10, 117, 117},
                     {10, 118, 127},
                     {10, 127, 127},
                     {10, 136, 127},
                     {10, 137, 137},
                     {2, 125, 125},
                     {2, 126, 127},
                     {2, 128, 127},
                     {2, 129, 129},
                     {1, 126, 126},
                     {1, 128, 128},
                     {0, 126, 126},
                     {0, 128, 128}});
}

TEST_F(EffectsTest, EffectsStartingAtIndexOneLeaveSampleZeroAlone) {
  // Bumpy at 2047 and Bumpyback at 1 silence the widest range each can, so an index bound that
  // slipped to 0 would show here.
  const std::vector<std::pair<TEffectFunction, std::int32_t>> effects{{Distortion, 127}, {Volume, 50},  {RobotDist, 50},
                                                                      {NoiseGate, 10},   {Bumpy, 2047}, {Bumpyback, 1}};
  for (const auto& [effect, amount] : effects)
    for (const std::uint8_t value : {0, 120, 130, 255}) {
      TBlockBytes block = FilledBlock(value);
      effect(block, amount);
      EXPECT_EQ(block[0], value) << "amount " << amount;
    }
}

TEST_F(EffectsTest, DistortionOnTheFirstBlockAfterStartUp) {
  struct TCase {
    std::uint8_t value;
    std::array<std::uint8_t, 8> firstSamples;
  };
  // With amount 15 the first draws from seed 0 are 0, 0, 12, 3, 4, 10, 4, and sample 1 takes the
  // first of them. Sample 3 therefore becomes 100 - 12 = 88, or 200 + 12 = 212. Sample 0 takes no
  // draw.
  const std::vector<TCase> cases{{100, {100, 100, 100, 88, 97, 96, 90, 96}},
                                 {200, {200, 200, 200, 212, 203, 204, 210, 204}}};
  for (const TCase& c : cases) {
    // The previous case moved the seed on by a whole block of draws, so each case has to go back
    // to the start-up state.
    RandomSeed = 0;
    TBlockBytes block = FilledBlock(c.value);
    Distortion(block, 15);
    EXPECT_TRUE(std::equal(c.firstSamples.begin(), c.firstSamples.end(), block.begin())) << "value " << int(c.value);
  }
}

// 127 lies in the band that Distortion leaves alone, so only the seed can show that draws took
// place. Skipping draws for unchanged samples would shift the noise of all later samples.
TEST_F(EffectsTest, DistortionDrawsForEverySampleEvenWhenNoneChanges) {
  TBlockBytes block = FilledBlock(127);
  Distortion(block, 15);
  EXPECT_EQ(block, FilledBlock(127));

  std::uint32_t expectedSeed = 0;
  // One step for each of samples 1 to 2047. The step is written out here instead of calling
  // NextRandom, so the expectation does not depend on the code under test.
  for (int i = 0; i < 2047; ++i) expectedSeed = expectedSeed * 134775813u + 1u;
  EXPECT_EQ(RandomSeed, expectedSeed);

  // Amount 0 changes nothing but advances the generator just the same.
  Distortion(block, 0);
  // expectedSeed carries on from the first block, because the generator is not reset between
  // calls.
  for (int i = 0; i < 2047; ++i) expectedSeed = expectedSeed * 134775813u + 1u;
  EXPECT_EQ(RandomSeed, expectedSeed);
}

// Both blocks start out equal, so a difference can only come from the seed having moved on during
// the first call.
TEST_F(EffectsTest, DistortionGivesOtherNoiseOnTheNextBlock) {
  TBlockBytes first = FilledBlock(100);
  TBlockBytes second = first;
  Distortion(first, 15);
  Distortion(second, 15);
  EXPECT_NE(first, second);
}

TEST_F(EffectsTest, DistortionSaturatesAtBothEnds) {
  // Seed chosen so that the draw for sample 1 is 50 at amount 127.
  const auto seedOfFifty = static_cast<std::uint32_t>((std::uint64_t{50} << 32) / 127 + 1);
  for (const auto& [in, out] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{250, 255}, {10, 0}}) {
    // The generator steps before it yields a draw, so the seed is set one step back. Sample 1 then
    // gets 50: 250 + 50 saturates at 255 and 10 - 50 at 0.
    RandomSeed = SeedBefore(seedOfFifty);
    TBlockBytes block = FilledBlock(in);
    Distortion(block, 127);
    EXPECT_EQ(block[1], out) << "sample " << int(in);
  }
}

// Which sample of the input each output sample of Pitch came from: the block
// is run twice, once holding each index's low byte and once its high byte.
std::array<int, BlockSize> PitchSources(std::int32_t amount) {
  TBlockBytes low;
  TBlockBytes high;
  for (int i = 0; i < BlockSize; ++i) {
    // One byte cannot hold an index up to 2047, so it is split: index 1534 is stored as low byte
    // 254 and high byte 5.
    low[i] = static_cast<std::uint8_t>(i & 0xFF);
    high[i] = static_cast<std::uint8_t>(i >> 8);
  }
  Pitch(low, amount);
  Pitch(high, amount);
  std::array<int, BlockSize> sources;
  // Joining the halves works because Pitch only moves samples and picks their sources by position,
  // so both runs reorder alike.
  for (int i = 0; i < BlockSize; ++i) sources[i] = high[i] << 8 | low[i];
  return sources;
}

// Consecutive passes over the input, each from `first` in steps of `step`
// up to and including `last`.
struct TPass {
  int first;
  int step;
  int last;
};

std::vector<int> Passes(const std::vector<TPass>& passes) {
  std::vector<int> sources;
  for (const TPass& pass : passes)
    for (int j = pass.first; j <= pass.last; j += pass.step) sources.push_back(j);
  return sources;
}

TEST_F(EffectsTest, PitchForEveryK) {
  const std::vector<int> unchanged = Passes({{0, 1, 2047}});
  // Entry k - 1 holds the order for step k. Running past the end goes back by 2047, not 2048, so
  // with step 3 the index goes from 2046 to 2049 and on to 2, then from 2045 to 2048 and on to 1.
  // Each list holds 2048 indices.
  const std::vector<std::vector<int>> faster{
      unchanged,
      Passes({{0, 2, 2046}, {1, 2, 2047}}),
      Passes({{0, 3, 2046}, {2, 3, 2045}, {1, 3, 2047}}),
      Passes({{0, 4, 2044}, {1, 4, 2045}, {2, 4, 2046}, {3, 4, 2047}}),
  };
  struct TRange {
    int firstAmount;
    int lastAmount;
    int k;
  };
  // k is amount / 10 rounded half to even, which makes the ranges uneven: 5 gives 0.5 and k 0, 15
  // gives 1.5 and k 2, 25 gives 2.5 and still k 2, 35 gives 3.5 and k 4.
  const std::vector<TRange> ranges{{-40, -35, -4}, {-34, -26, -3}, {-25, -15, -2}, {-14, -6, -1}, {-5, 5, 0},
                                   {6, 14, 1},     {15, 25, 2},    {26, 34, 3},    {35, 40, 4}};
  // Every negative k gives the same slowed block, so one amount serves as the reference for all.
  // The next test checks its actual contents at -40.
  const std::array<int, BlockSize> slower = PitchSources(-6);
  for (const TRange& range : ranges)
    for (int amount = range.firstAmount; amount <= range.lastAmount; ++amount) {
      const std::array<int, BlockSize> sources = PitchSources(amount);
      if (range.k < 0) EXPECT_EQ(sources, slower) << "amount " << amount;
      else if (range.k == 0) EXPECT_TRUE(std::ranges::equal(sources, unchanged)) << "amount " << amount;
      else EXPECT_TRUE(std::ranges::equal(sources, faster[range.k - 1])) << "amount " << amount;
    }
}

TEST_F(EffectsTest, PitchSlowerStretchesTheFirstThreeQuartersOverTheBlock) {
  const std::array<int, BlockSize> sources = PitchSources(-40);
  // The source of sample i is i * 0.75 rounded half to even: 2 gives 1.5 and so 2, 6 gives 4.5 and
  // so 4, 10 gives 7.5 and so 8. At the end, 2046 gives 1534.5 and so 1534.
  const std::vector<int> start{0, 1, 2, 2, 3, 4, 4, 5, 6, 7, 8, 8};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), sources.begin()));
  EXPECT_EQ(sources[2045], 1534);
  EXPECT_EQ(sources[2046], 1534);
  EXPECT_EQ(sources[2047], 1535);
  EXPECT_TRUE(std::ranges::is_sorted(sources));
}

TEST_F(EffectsTest, PitchKeepsSampleValuesWhenItReorders) {
  TBlockBytes block = FilledBlock(0);
  for (int i = 0; i < BlockSize; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  // Pitch overwrites the block, so the input is kept for comparison. Amount 15 means step 2:
  // output 1 comes from input 2, and output 1024 starts the second pass at input 1.
  const TBlockBytes recorded = block;
  Pitch(block, 15);
  EXPECT_EQ(block[0], recorded[0]);
  EXPECT_EQ(block[1], recorded[2]);
  EXPECT_EQ(block[1024], recorded[1]);
  EXPECT_EQ(block[2047], recorded[2047]);
}

// Which samples a silencing effect set to 127, as [first, last].
std::pair<int, int> SilencedRange(TEffectFunction effect, std::int32_t amount) {
  // 200 differs from the silence value 127, so silenced samples stand out. The result is {-1, -1}
  // when there are none.
  TBlockBytes block = FilledBlock(200);
  effect(block, amount);
  int first = -1;
  int last = -1;
  for (int i = 0; i < BlockSize; ++i)
    if (block[i] == 127) {
      if (first < 0) first = i;
      last = i;
    } else {
      EXPECT_EQ(block[i], 200) << "sample " << i;
    }
  return {first, last};
}

TEST_F(EffectsTest, BumpyAndBumpybackSilenceUpToAndFromTheAmount) {
  struct TCase {
    TEffectFunction effect;
    std::int32_t amount;
    std::pair<int, int> silenced;
  };
  // The amount itself is included on both sides: Bumpy covers 1 to amount, Bumpyback amount to
  // 2047. Sample 0 is outside even the widest ranges.
  const std::vector<TCase> cases{{Bumpy, 1, {1, 1}},
                                 {Bumpy, 2, {1, 2}},
                                 {Bumpy, 1024, {1, 1024}},
                                 {Bumpy, 2047, {1, 2047}},
                                 {Bumpyback, 2047, {2047, 2047}},
                                 {Bumpyback, 2046, {2046, 2047}},
                                 {Bumpyback, 1024, {1024, 2047}},
                                 {Bumpyback, 1, {1, 2047}}};
  for (const TCase& c : cases) EXPECT_EQ(SilencedRange(c.effect, c.amount), c.silenced) << "amount " << c.amount;
}

TEST_F(EffectsTest, AmountsOutsideTheRangeActAsTheNearestEnd) {
  struct TCase {
    TEffectFunction effect;
    std::int32_t outside;
    std::int32_t nearestEnd;
  };
  // The lower end differs by effect: 0 for Volume, -40 for Pitch, 1 for Bumpy and Bumpyback.
  // Bumpyback at 0 therefore still spares sample 0.
  const std::vector<TCase> cases{{Volume, 51, 50},       {Volume, -5, 0},          {RobotDist, -1, 0},
                                 {RobotDist, 1000, 50},  {NoiseGate, 200, 10},     {Pitch, 1000000, 40},
                                 {Pitch, -1000000, -40}, {Bumpy, 5000, 2047},      {Bumpy, -1, 1},
                                 {Bumpyback, 0, 1},      {Bumpyback, 99999, 2047}, {Distortion, 500, 127}};
  for (const TCase& c : cases) {
    TBlockBytes outside;
    // 13 is odd, so the wrapped products run through all 256 byte values, and effects that depend
    // on the sample value meet each of them.
    for (int i = 0; i < BlockSize; ++i) outside[i] = static_cast<std::uint8_t>(i * 13);
    TBlockBytes nearestEnd = outside;
    // Distortion must see the same draws in both runs, or the blocks would differ for reasons
    // unrelated to the amount.
    RandomSeed = 0;
    c.effect(outside, c.outside);
    RandomSeed = 0;
    c.effect(nearestEnd, c.nearestEnd);
    EXPECT_EQ(outside, nearestEnd) << "amount " << c.outside;
  }
}

}  // namespace
