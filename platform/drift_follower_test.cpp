// The drift follower against a model of the sound path: recorded blocks of
// 2048 frames on the input's clock, each passed on a little late, played on
// an output clock that runs apart by a given amount. A block is passed on
// once the server's fragment holding its last frame has come, plus a
// random delay of the program's own, plus now and then a late one. The lag
// measured after each block is what the input has captured beyond the
// frames passed on plus what the output has still to play; the server reads
// in steps of its period (64 frames) and reports its positions with some
// noise, so the measurement jumps by that much. The lag of each block (the
// time from its last frame being recorded to that frame being played) must
// stay near the first block's (apart clocks: raised once by a margin, and
// near that from 15 s after the follower engages), and equal clocks must
// give exactly one output frame per recorded frame throughout.
#include "platform/drift_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr double kBlock = 2048;
constexpr double kFragment = 220;  // frames the server delivers at once
constexpr double kLeadFrames = 882;
constexpr double kPeriod = 64;         // frames the server reads at once
constexpr double kSettleSeconds = 15;  // after the follower engages, by then its margin is in place
constexpr double kNoise = 40;          // frames the reported positions are off, either way

struct Hold {
  double atSeconds;      // when the program stops passing blocks on
  double lengthSeconds;  // for how long (the blocks held up then come at once)
};

struct PathCase {
  std::string name;
  double skewPpm;   // > 0: the output's clock runs fast
  double jitterMs;  // each block is passed on 0..jitter late, beyond its fragment
  std::vector<Hold> holds;
  double lagStepMs;  // from 60 s on, every block plays this much later (the lag moved)
  double minutes;
  double boundMs;  // the largest lag change allowed from the first block's
};

struct PathResult {
  double worstLagChangeMs = 0;
  bool alwaysExact = true;      // every ratio exactly 1.0
  double lastMinutesRatio = 0;  // the mean ratio over the last five minutes
};

PathResult RunPath(const PathCase& c) {
  DriftFollower follower;
  std::minstd_rand random(7);
  std::uniform_real_distribution<double> late(0.0, c.jitterMs / 1000.0);
  std::uniform_real_distribution<double> noise(-kNoise, kNoise);
  const double outputRate = kRate * (1 + c.skewPpm * 1e-6);
  const auto blocks = static_cast<std::size_t>(c.minutes * 60 * kRate / kBlock);
  const auto lastMinutes = static_cast<std::size_t>(300 * kRate / kBlock);
  PathResult result;
  double written = kLeadFrames;  // output frames handed to the server so far, from its start
  double ratio = 1.0;
  double firstLag = 0;
  double engagedAt = -1;  // when the follower started correcting
  double ratioSum = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    const double recorded = double(k + 1) * kBlock / kRate;  // when its last frame was recorded
    const double fragmentEnd = std::ceil(double(k + 1) * kBlock / kFragment) * kFragment / kRate;
    double passedOn = fragmentEnd + late(random) + (k % 37 == 0 ? 0.010 : 0.0);
    for (const Hold& h : c.holds)
      if (recorded >= h.atSeconds && recorded < h.atSeconds + h.lengthSeconds)
        passedOn = std::max(passedOn, h.atSeconds + h.lengthSeconds);
    written += ratio * kBlock;
    const double step = recorded >= 60 ? c.lagStepMs / 1000.0 * outputRate : 0;
    const double read = std::floor(passedOn * outputRate / kPeriod) * kPeriod;
    const double queued = written + step - read;
    const double captured = passedOn * kRate;  // on the input's clock, when the block is passed on
    const double measured = queued + captured - double(k + 1) * kBlock + noise(random);
    const double lag = (written + step) / outputRate - recorded;
    if (k == 0) firstLag = lag;
    // A lag moved on purpose is not the follower's to keep.
    const double change = (lag - firstLag - (recorded >= 60 ? c.lagStepMs / 1000.0 : 0)) * 1000.0;
    // The held-up blocks play late by design; judge the lag once they are past.
    bool held = false;
    for (const Hold& h : c.holds) held = held || (recorded >= h.atSeconds && recorded < h.atSeconds + h.lengthSeconds);
    // Apart clocks: the lag is raised by a margin once, then held there.
    const double widen = c.skewPpm != 0 ? DriftFollowerSettings{}.apartLeadMs : 0;
    if (engagedAt < 0 && follower.correcting()) engagedAt = recorded;
    const bool settled = engagedAt >= 0 && recorded >= engagedAt + kSettleSeconds;
    const double off = settled ? std::abs(change - widen) : (change < 0 ? -change : std::max(0.0, change - widen));
    if (!held) result.worstLagChangeMs = std::max(result.worstLagChangeMs, off);
    ratio = follower.onBlock(static_cast<std::size_t>(kBlock), measured);
    result.alwaysExact = result.alwaysExact && ratio == 1.0;
    if (k + lastMinutes >= blocks) ratioSum += ratio;
  }
  result.lastMinutesRatio = ratioSum / double(std::min(lastMinutes, blocks));
  return result;
}

class DriftFollowerPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DriftFollowerPath, HoldsTheLagAndIsExactWhileTheClocksAgree) {
  const PathCase& c = GetParam();
  const PathResult r = RunPath(c);
  EXPECT_LE(r.worstLagChangeMs, c.boundMs);
  if (c.skewPpm == 0) {
    EXPECT_TRUE(r.alwaysExact) << "equal clocks must give exactly one output frame per recorded frame";
  } else {
    EXPECT_FALSE(r.alwaysExact);
    // Settled: the output frames per recorded frame match the clocks' ratio.
    EXPECT_NEAR((r.lastMinutesRatio - 1) * 1e6, c.skewPpm, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, DriftFollowerPath,
    ::testing::Values(PathCase{"agree", 0, 0, {}, 0, 30, 0.01}, PathCase{"agree_jitter", 0, 1, {}, 0, 30, 0.01},
                      PathCase{"agree_half_second_hold", 0, 1, {{100, 0.5}}, 0, 10, 0.01},
                      PathCase{"agree_three_second_hold", 0, 1, {{100, 3}}, 0, 10, 0.01},
                      PathCase{"agree_lag_moved", 0, 2, {}, 30, 10, 0.01}, PathCase{"fast_30", 30, 1, {}, 0, 30, 5},
                      PathCase{"slow_30", -30, 1, {}, 0, 30, 5}, PathCase{"fast_300", 300, 1, {}, 0, 30, 5},
                      PathCase{"slow_300", -300, 1, {}, 0, 30, 5}, PathCase{"fast_1000", 1000, 1, {}, 0, 30, 5},
                      PathCase{"slow_1000", -1000, 1, {}, 0, 30, 5},
                      PathCase{"fast_1000_hold", 1000, 1, {{200, 0.5}, {400, 3}}, 0, 10, 5},
                      PathCase{"slow_1000_hold", -1000, 1, {{200, 0.5}, {400, 3}}, 0, 10, 5}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A correction learned while the clocks were apart goes back to exactly one
// once they agree again and the lag is back where it was.
TEST(DriftFollower, ReturnsToExactlyOneWhenTheClocksAgreeAgain) {
  DriftFollower follower;
  double written = kLeadFrames;
  double ratio = 1.0;
  double played = 0;
  bool wasCorrecting = false;
  std::size_t exactBlocksAtEnd = 0;
  for (std::size_t k = 0; k < 20000; ++k) {
    const double skew = k < 3000 ? 500e-6 : 0;  // apart for 2.3 minutes, then equal
    played += kBlock * (1 + skew);
    written += ratio * kBlock;
    ratio = follower.onBlock(static_cast<std::size_t>(kBlock), written - played);
    wasCorrecting = wasCorrecting || follower.correcting();
    exactBlocksAtEnd = ratio == 1.0 ? exactBlocksAtEnd + 1 : 0;
  }
  EXPECT_TRUE(wasCorrecting);
  EXPECT_FALSE(follower.correcting());
  EXPECT_GT(exactBlocksAtEnd, 1000u);
}

// Blocks with no lag measured (the server has not said where it records or
// plays yet) neither set the reference nor count as an error.
TEST(DriftFollower, BlocksWithoutAMeasurementChangeNothing) {
  DriftFollower follower;
  for (int k = 0; k < 200; ++k) EXPECT_EQ(follower.onBlockUnmeasured(2048), 1.0);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(follower.onBlock(2048, 3000.0), 1.0);
  EXPECT_FALSE(follower.correcting());
  EXPECT_EQ(follower.errorFrames(), 0.0);
}

// After restart the next settled window is the new reference: a lag that
// differs from the old one by much more than the band starts no correction.
TEST(DriftFollower, RestartTakesTheNextQueueAsTheReference) {
  for (const bool restarted : {false, true}) {
    DriftFollower follower;
    for (int k = 0; k < 200; ++k) follower.onBlock(2048, 3000.0);
    if (restarted) follower.restart();
    for (int k = 0; k < 100; ++k) follower.onBlock(2048, 3000.0 + 150);  // 3.4 ms more
    EXPECT_EQ(follower.correcting(), !restarted) << "restarted " << restarted;
  }
}

}  // namespace
