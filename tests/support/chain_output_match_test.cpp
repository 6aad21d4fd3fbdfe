// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/chain_output_match.h"

#include "dsp/random.h"
#include "tests/support/known_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What can go wrong between the program's chain and the recording of its
// output, done to a model of the program.
enum class Fault {
  None,
  HeadLate,
  HeadLateOnPipeWire,
  FirstHeadLate,
  BlockSkipped,
  // From here on each fault must make the match fail; those above must still match, with a late
  // head or a wholly skipped block only counted in cut.
  TailSilenced,
  TailSkipped,
  GapBetweenBlocks,
  GapInsideBlock,
  DropBlock,
  RepeatBlock,
  ChangedByte,
  EarlierSettingsAgain,
  GeneratorAhead
};

// The remainder of silenceBefore by BlockSize decides where the program's blocks cut the signal,
// and so the phase the matcher has to find.
struct ModelRun {
  std::size_t silenceBefore;  // samples recorded before the signal arrives
  Fault fault;
};

TEffectSettings AllOff() { return {}; }
TEffectSettings VolumeOn() {
  TEffectSettings s;
  s.VolumeOn = true;
  return s;
}
TEffectSettings GatePitchDistortion() {
  TEffectSettings s = VolumeOn();
  s.NoiseGateOn = true;
  s.NoiseGateAmount = 10;
  s.PitchOn = true;
  s.PitchAmount = 40;
  // Of the three settings only this one draws on the noise generator, so only its blocks depend on
  // the seed.
  s.DistortionOn = true;
  return s;
}

constexpr std::size_t kFaultyBlock = 9;          // a block of signal, past the second change
// Counted from the block the signal starts in. With 5000 samples of silence that is block 2, so
// blocks 3 to 5 use the first settings, 6 to 8 the second and 9 onwards the third.
constexpr std::size_t kSwitchBlocks[] = {4, 7};  // program blocks where the settings change

// The program as it should be: records silence then the signal, cuts it into
// 2048-byte blocks, processes each with the settings of its time and plays
// them back to back after some silence of the sink's; then the fault.
std::vector<std::uint8_t> ModelOutput(const std::vector<std::uint8_t>& signal,
                                      const std::vector<TEffectSettings>& settings, const ModelRun& run) {
  std::vector<std::uint8_t> recorded(run.silenceBefore, kSinkSilence);
  recorded.insert(recorded.end(), signal.begin(), signal.end());
  // The loop below takes whole blocks only; this padding keeps the end of the signal from being
  // left in a partial block and dropped.
  recorded.resize(recorded.size() + std::size_t{2} * BlockSize, kSinkSilence);
  const std::size_t firstSignalBlock = run.silenceBefore / BlockSize;
  // The matcher starts from seed 0 by default, so a different start here shows only from the first
  // block with Distortion on.
  std::uint32_t seed = run.fault == Fault::GeneratorAhead ? RandomJump(BlockSize - 1)(0) : 0;
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::size_t k = 0; (k + 1) * BlockSize <= recorded.size(); ++k) {
    std::size_t s = 0;
    for (const std::size_t at : kSwitchBlocks) s += k >= firstSignalBlock + at ? 1 : 0;
    // For 5000 samples of silence this is block 12, well inside the third settings. The matcher
    // never goes back to settings it has passed, so a block made with the first ones must not be
    // found.
    const bool earlier = run.fault == Fault::EarlierSettingsAgain && k == firstSignalBlock + kFaultyBlock + 1;
    std::vector<std::uint8_t> block(recorded.begin() + static_cast<std::ptrdiff_t>(k * BlockSize),
                                    recorded.begin() + static_cast<std::ptrdiff_t>((k + 1) * BlockSize));
    // RandomSeed is shared by the whole process: it is loaded before each block and read back
    // after it, so that the noise runs on from block to block.
    RandomSeed = seed;
    ProcessBlock(block.data(), BlockSize, BlockSize, settings[earlier ? 0 : s]);
    seed = RandomSeed;
    blocks.push_back(block);
  }
  // Index of the faulty block among all blocks: the first whole block of
  // signal is the one after the block the signal starts in, unless it starts
  // on a boundary.
  const std::size_t firstWhole = firstSignalBlock + (run.silenceBefore % BlockSize == 0 ? 0 : 1);
  auto faulty = blocks.begin() + static_cast<std::ptrdiff_t>(firstWhole + kFaultyBlock);
  switch (run.fault) {
    case Fault::GapInsideBlock:
      // Splits the block, so it stands nowhere whole, and pushes all later blocks back by 300
      // bytes.
      faulty->insert(faulty->begin() + 1000, 300, kSinkSilence);
      break;
    case Fault::DropBlock:
      blocks.erase(faulty);
      break;
    case Fault::RepeatBlock:
      // The copy matches as the block itself; the walk then fails one block further on, where the
      // original stands and the expected block comes 2048 bytes later.
      blocks.insert(faulty, *faulty);
      break;
    // The byte changes whatever it held: to 200, or to 201 if it was 200 already.
    case Fault::ChangedByte:
      (*faulty)[100] = (*faulty)[100] == 200 ? 201 : 200;
      break;
    case Fault::HeadLate:
      std::fill_n(faulty->begin(), 700, kSinkSilence);
      break;
    case Fault::HeadLateOnPipeWire:
      std::fill_n(faulty->begin(), 700, kPipeWireFill);
      break;
    case Fault::FirstHeadLate:
      // Leaves 548 bytes of the block, more than the 256 at its end by which the matcher looks for
      // the first block.
      std::fill_n(blocks[firstWhole].begin(), 1500, kSinkSilence);
      break;
    case Fault::BlockSkipped:
      // The fill covers the whole block, leaving nothing to compare; the block keeps its length,
      // so the next ones stay in place and the match goes on.
      std::fill(faulty->begin(), faulty->end(), kSinkSilence);
      break;
    case Fault::TailSilenced:
      // Only a head may be lost to the fill. The same silence at the end of a block is a mismatch.
      std::fill(faulty->begin() + 1500, faulty->end(), kSinkSilence);
      break;
    case Fault::TailSkipped:
      // Keeps 548 of 2048 bytes, so what follows moves up by 1500.
      faulty->erase(faulty->begin() + 548, faulty->end());
      break;
    case Fault::GapBetweenBlocks:
      faulty->insert(faulty->begin(), 500, kSinkSilence);
      break;
    default:
      break;
  }
  // Not a multiple of BlockSize, so the matcher has to search for the first block instead of
  // finding it on a block boundary of the output.
  std::vector<std::uint8_t> output(3000, kSinkSilence);
  for (const auto& block : blocks) output.insert(output.end(), block.begin(), block.end());
  return output;
}

struct Case {
  const char* name;
  ModelRun run;
  bool matches;
  std::size_t cut;
  // For a fault: what the failure says of the block where it stands, and of
  // the block after it.
  const char* told = "";
  const char* toldOfNext = "";
};

class ChainOutputMatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChainOutputMatchTest, FindsTheBlocksOrTheFault) {
  const Case& c = GetParam();
  // The extra 700 bytes leave a partial block at the end. At phase 1144, 33468 bytes hold 15 whole
  // blocks; at phase 0 they hold 16.
  const std::vector<std::uint8_t> signal = KnownSignal(16 * BlockSize + 700, 7);
  const std::vector<TEffectSettings> settings{AllOff(), VolumeOn(), GatePitchDistortion()};
  const std::vector<std::uint8_t> output = ModelOutput(signal, settings, c.run);

  const ChainOutputMatch match = MatchChainOutput(output, signal, settings);

  EXPECT_EQ(match.matched, c.matches) << match.failure;
  if (!c.matches) {
    EXPECT_NE(match.failure.find(c.told), std::string::npos) << match.failure;
    EXPECT_NE(match.failure.find(c.toldOfNext), std::string::npos) << match.failure;
  }
  if (!c.matches || !match.matched) return;
  const auto intoBlock = static_cast<std::int32_t>(c.run.silenceBefore % BlockSize);
  // With 5000 samples of silence the signal starts 904 bytes into a block, so the first whole
  // block begins at signal index 2048 - 904 = 1144.
  EXPECT_EQ(match.phase, intoBlock == 0 ? 0 : BlockSize - intoBlock);
  EXPECT_EQ(match.blocks, (signal.size() - static_cast<std::size_t>(match.phase)) / BlockSize);
  EXPECT_EQ(match.cut, c.cut);
  // Every settings must have been used, or the run would not show that the matcher follows both
  // changes.
  for (const std::size_t used : match.blocksPerSettings) EXPECT_GT(used, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChainOutputMatchTest,
    ::testing::Values(
        Case{"Clean", {5000, Fault::None}, true, 0},
        Case{"SignalOnABlockBoundary", {std::size_t{2} * BlockSize, Fault::None}, true, 0},
        Case{"HeadLostToLateness", {5000, Fault::HeadLate}, true, 1},
        Case{"HeadLostToLatenessOnPipeWire", {5000, Fault::HeadLateOnPipeWire}, true, 1},
        Case{"FirstBlockHeadLostToLateness", {5000, Fault::FirstHeadLate}, true, 1},
        Case{"BlockSkippedWhole", {5000, Fault::BlockSkipped}, true, 1},
        Case{"TailSilenced", {5000, Fault::TailSilenced}, false, 0, "stands nowhere"},
        Case{"TailSkipped",
             {5000, Fault::TailSkipped},
             false,
             0,
             "the first at byte 548 (",
             "the next block stands 1500 bytes earlier"},
        Case{"SilenceBetweenBlocksShiftsTheRest",
             {5000, Fault::GapBetweenBlocks},
             false,
             0,
             "the block stands 500 bytes later"},
        Case{"SilenceInsideABlock",
             {5000, Fault::GapInsideBlock},
             false,
             0,
             "stands nowhere",
             "the next block stands 300 bytes later"},
        Case{"BlockLost", {5000, Fault::DropBlock}, false, 0, "stands nowhere"},
        Case{"BlockTwice", {5000, Fault::RepeatBlock}, false, 0, "the block stands 2048 bytes later"},
        Case{"OneByteChanged", {5000, Fault::ChangedByte}, false, 0, "1 of 2048 bytes differ, the first at byte 100"},
        Case{"EarlierSettingsAfterLaterOnes", {5000, Fault::EarlierSettingsAgain}, false, 0},
        Case{"NoiseGeneratorOneBlockAhead", {5000, Fault::GeneratorAhead}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChainOutputMatch, LeavesTheProcessNoiseGeneratorAsItWas) {
  const std::vector<std::uint8_t> signal = KnownSignal(std::size_t{4} * BlockSize, 3);
  const std::vector<TEffectSettings> settings{GatePitchDistortion()};
  // Differs from the default firstSeed of 0, so a generator left at the matcher's own starting
  // seed would be noticed.
  RandomSeed = 12345;
  MatchChainOutput(signal, signal, settings);
  EXPECT_EQ(RandomSeed, 12345u);
}

}  // namespace
