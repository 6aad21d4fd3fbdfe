// SPDX-License-Identifier: GPL-3.0-or-later
// The drift follower against a model of the sound path with the settings
// the player ships with (pulse_latency.h): recorded blocks of 2048 frames on
// the input's clock, each passed on a little late, played on an output clock
// that runs apart by a given amount. A block is passed on once the
// recording's piece (its fragment) holding its last frame has come, plus a
// random delay of the program's own, plus now and then a late one; the first
// goes the lead ahead of the server's read position, and a piece less its
// own leftover further (PulseOutput::anchorLeadBytes); a block passed on
// after the server has begun to read its slot is late, and the follower
// hears of it. The lag measured after each block is what the input has
// captured beyond the frames passed on plus what the output has still to
// play: the recording device reports in pieces (a report made some time in
// the last block says where the last whole piece ended, brought on at the
// nominal rate); the server reads in steps of its period (8 ms), which
// decides whether a block comes late, and reports where it plays with some
// noise. The lag of each block (the
// time from its last frame being recorded to that frame being played) must
// stay near the first block's (apart clocks: raised by a margin and by a
// step for each late block, and near that from 15 s after the follower
// engages), no block may come late in the last minutes, and equal clocks
// must give exactly one output frame per recorded frame throughout.
#include "platform/clock/drift_follower.h"

#include "platform/pulse/pulse_latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr double kBlock = 2048;
// Frames a piece: the recording's fragment at 44100 Hz.
constexpr double kFragment = 512;
static_assert(std::uint64_t{kPulseRecordFragmentUs} * 44100 / 1000000 == 512, "the fragment changed");
// The first block's end falls on a piece's end (2048 frames are four
// pieces), so it goes a whole piece beyond the lead.
constexpr double kLeadFrames = kPulsePlaybackLeadUs * kRate / 1e6 + kFragment;
// The sink's period: tlength less twice minreq.
constexpr double kPeriod = (kPulsePlaybackTargetUs - 2.0 * kPulsePlaybackRequestUs) * kRate / 1e6;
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
  double boundMs;            // the largest lag change allowed from the first block's
  bool lateForGood = false;  // some blocks come late to the end
  // The devices are known to run on clocks of their own: the first block
  // goes the follower's margin further ahead, and the follower knows.
  bool marginAtStart = false;
};

struct PathResult {
  double worstLagChangeMs = 0;
  bool alwaysExact = true;                // every ratio exactly 1.0
  double lastMinutesRatio = 0;            // the mean ratio over the last five minutes
  std::size_t lateLastMinutes = 0;        // blocks late in the last five minutes, beyond those held up or delayed
  std::size_t uncorrectedAfterStart = 0;  // blocks without a correction once one had started
};

PathResult RunPath(const PathCase& c) {
  DriftFollower follower;
  const double margin = c.marginAtStart ? DriftFollowerSettings{}.apartLeadMs * kRate / 1000 : 0;
  if (c.marginAtStart) follower.restart(true);
  std::minstd_rand random(7);
  std::uniform_real_distribution<double> late(0.0, c.jitterMs / 1000.0);
  std::uniform_real_distribution<double> noise(-kNoise, kNoise);
  std::uniform_real_distribution<double> reportAge(0.0, kBlock / kRate);
  const double outputRate = kRate * (1 + c.skewPpm * 1e-6);
  const auto blocks = static_cast<std::size_t>(c.minutes * 60 * kRate / kBlock);
  const auto lastMinutes = static_cast<std::size_t>(300 * kRate / kBlock);
  PathResult result;
  double written = kLeadFrames + margin;  // output frames handed to the server so far, from its start
  double ratio = 1.0;
  double firstLag = 0;
  double firstRead = 0;  // the read position when the first block came: it went a lead ahead of it
  bool lateBefore = false;
  double engagedAt = -1;  // when the follower started correcting
  double ratioSum = 0;
  double passedBefore = 0;
  double pieceBefore = 0;  // when the piece that completed the block before came
  for (std::size_t k = 0; k < blocks; ++k) {
    const double recorded = double(k + 1) * kBlock / kRate;  // when its last frame was recorded
    const double fragmentEnd = std::ceil(double(k + 1) * kBlock / kFragment) * kFragment / kRate;
    // Now and then the program passes a block on 10 ms late, more than the
    // lead covers: that block may come late whatever the follower does.
    const bool delayed = k % 37 == 36;
    double passedOn = fragmentEnd + late(random) + (delayed ? 0.010 : 0.0);
    for (const Hold& h : c.holds)
      if (recorded >= h.atSeconds && recorded < h.atSeconds + h.lengthSeconds)
        passedOn = std::max(passedOn, h.atSeconds + h.lengthSeconds);
    // The player tells the follower of blocks that come far apart.
    if (k > 0 && passedOn - passedBefore > DriftFollowerSettings{}.holdUpSeconds) follower.onHoldUp();
    passedBefore = passedOn;
    const double step = recorded >= 60 ? c.lagStepMs / 1000.0 * outputRate : 0;
    const double read = std::floor(passedOn * outputRate / kPeriod) * kPeriod;
    if (k == 0) firstRead = read;
    // Late: the read position has passed the block's first frame.
    const bool late = read - firstRead > written + step;
    written += ratio * kBlock;
    // The server reports where it plays between its steps (its read position
    // less what the sink still holds), not the steps themselves.
    const double queued = written + step - passedOn * outputRate;
    // On the input's clock, when the block is passed on, by the last report:
    // the one asked for when the block before was complete (right after its
    // piece came), or now and then the server's own at any moment; it says
    // where the last whole piece then ended, brought on at the nominal rate.
    const double reportedAt = k % 20 == 19 ? passedOn - reportAge(random) : pieceBefore + 0.0005;
    const double captured = std::floor(reportedAt * kRate / kFragment) * kFragment + (passedOn - reportedAt) * kRate;
    pieceBefore = fragmentEnd;
    const double measured = queued + captured - double(k + 1) * kBlock + noise(random);
    const double lag = (written + step) / outputRate - recorded;
    if (k == 0) firstLag = lag;
    // A lag moved on purpose is not the follower's to keep.
    const double change = (lag - firstLag - (recorded >= 60 ? c.lagStepMs / 1000.0 : 0)) * 1000.0;
    // The held-up blocks play late by design; judge the lag once they are past.
    bool held = false;
    for (const Hold& h : c.holds) held = held || (recorded >= h.atSeconds && recorded < h.atSeconds + h.lengthSeconds);
    // Apart clocks: the lag is raised by a margin (unless it was in from the
    // start), and by steps for late blocks, then held there.
    const double raisedMs = follower.raisedFrames() * 1000.0 / kRate;
    const double widen =
        c.skewPpm == 0 ? 0 : (c.marginAtStart ? raisedMs : std::max(DriftFollowerSettings{}.apartLeadMs, raisedMs));
    if (engagedAt < 0 && follower.correcting()) engagedAt = recorded;
    if (engagedAt >= 0 && !follower.correcting()) ++result.uncorrectedAfterStart;
    const bool settled = engagedAt >= 0 && recorded >= engagedAt + kSettleSeconds;
    const double off = settled ? std::abs(change - widen) : (change < 0 ? -change : std::max(0.0, change - widen));
    if (!held) result.worstLagChangeMs = std::max(result.worstLagChangeMs, off);
    // The server tells of a late block once it runs out of what to play:
    // once for a run of late blocks.
    if (late && !lateBefore) follower.onLate();
    lateBefore = late;
    if (late && !held && !delayed && k + lastMinutes >= blocks) ++result.lateLastMinutes;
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
  if (c.lateForGood) EXPECT_GT(r.lateLastMinutes, 0u);
  else EXPECT_EQ(r.lateLastMinutes, 0u);
  if (c.skewPpm == 0) {
    EXPECT_TRUE(r.alwaysExact) << "equal clocks must give exactly one output frame per recorded frame";
  } else {
    EXPECT_FALSE(r.alwaysExact);
    // Settled: the output frames per recorded frame match the clocks' ratio.
    EXPECT_NEAR((r.lastMinutesRatio - 1) * 1e6, c.skewPpm, 5);
    // Once found apart the clocks stay apart: a correction that ended would
    // let the lag wander by the band before the next one started.
    EXPECT_EQ(r.uncorrectedAfterStart, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, DriftFollowerPath,
    ::testing::Values(PathCase{"agree", 0, 0, {}, 0, 30, 0.01}, PathCase{"agree_jitter", 0, 1, {}, 0, 30, 0.01},
                      PathCase{"agree_half_second_hold", 0, 1, {{100, 0.5}}, 0, 10, 0.01},
                      PathCase{"agree_three_second_hold", 0, 1, {{100, 3}}, 0, 10, 0.01},
                      PathCase{"agree_lag_moved", 0, 2, {}, 30, 10, 0.01},
                      // Blocks often later than the lead: while the clocks
                      // agree that moves nothing.
                      PathCase{"agree_late_blocks", 0, 40, {}, 0, 10, 0.01, true},
                      PathCase{"fast_30", 30, 1, {}, 0, 30, 5}, PathCase{"slow_30", -30, 1, {}, 0, 30, 5},
                      PathCase{"fast_50", 50, 1, {}, 0, 30, 5}, PathCase{"slow_50", -50, 1, {}, 0, 30, 5},
                      PathCase{"fast_300", 300, 1, {}, 0, 30, 5}, PathCase{"slow_300", -300, 1, {}, 0, 30, 5},
                      PathCase{"fast_1000", 1000, 1, {}, 0, 30, 5}, PathCase{"slow_1000", -1000, 1, {}, 0, 30, 5},
                      PathCase{"fast_1000_hold", 1000, 1, {{200, 0.5}, {400, 3}}, 0, 10, 5},
                      // Held up before the follower has found the clocks
                      // apart: the lag is caught within the same bound.
                      PathCase{"fast_1000_early_hold", 1000, 1, {{4, 0.5}}, 0, 10, 5},
                      PathCase{"slow_1000_early_hold", -1000, 1, {{4, 0.5}}, 0, 10, 5},
                      PathCase{"slow_1000_hold", -1000, 1, {{200, 0.5}, {400, 3}}, 0, 10, 5},
                      // Devices on clocks of their own: the margin is in
                      // from the first block, and the lag stays near it
                      // (3.11 ms at most, as the margin raised later).
                      PathCase{"agree_margin_at_start", 0, 1, {}, 0, 10, 0.01, false, true},
                      PathCase{"fast_50_margin_at_start", 50, 1, {}, 0, 30, 5, false, true},
                      PathCase{"slow_50_margin_at_start", -50, 1, {}, 0, 30, 5, false, true},
                      PathCase{"fast_300_margin_at_start", 300, 1, {}, 0, 30, 5, false, true},
                      PathCase{"slow_300_margin_at_start", -300, 1, {}, 0, 30, 5, false, true},
                      PathCase{"fast_1000_margin_at_start", 1000, 1, {}, 0, 30, 5, false, true},
                      PathCase{"slow_1000_margin_at_start", -1000, 1, {}, 0, 30, 5, false, true}),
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

// A measurement far off in the first window after the reference (the
// server's reports not settled yet) gives the loop a wrong head start, here
// the largest one the wrong way; the loop must still bring the lag to its
// margin and hold it there, not run it away.
TEST(DriftFollower, AWrongHeadStartDoesNotRunTheLagAway) {
  const DriftFollowerSettings settings;
  const double perMs = kRate / 1000;
  const double skew = -300e-6;  // the output plays slow: the lag grows by itself
  const auto windowBlocks = static_cast<std::size_t>(settings.windowSeconds * kRate / kBlock) + 1;
  const std::size_t firstAfterReference = windowBlocks * static_cast<std::size_t>(settings.settleWindows + 1);
  DriftFollower follower;
  double written = kLeadFrames;
  double played = 0;
  double ratio = 1.0;
  double worstMs = 0;
  const std::size_t blocks = 3000;  // 2.3 minutes
  for (std::size_t k = 0; k < blocks; ++k) {
    played += kBlock * (1 + skew);
    written += ratio * kBlock;
    const double lag = written - played;
    const bool off = k >= firstAfterReference && k < firstAfterReference + windowBlocks;
    ratio = follower.onBlock(static_cast<std::size_t>(kBlock), lag + (off ? 4.3 * perMs : 0));
    if (k > blocks / 2) worstMs = std::max(worstMs, std::abs((lag - kLeadFrames) / perMs - settings.apartLeadMs));
  }
  EXPECT_LT(worstMs, 2.0);
  EXPECT_NEAR((ratio - 1) * 1e6, skew * 1e6, 100);
}

// Late blocks raise the lag a step a window, up to a limit, once the
// clocks are found apart; while they agree the lag stays where it was fixed.
TEST(DriftFollower, LateBlocksRaiseTheLagOnlyWhileTheClocksAreApart) {
  const DriftFollowerSettings settings;
  const double perMs = kRate / 1000;
  for (const double skew : {0.0, 500e-6, -500e-6}) {
    SCOPED_TRACE(skew);
    DriftFollower follower;
    double written = kLeadFrames;
    double played = 0;
    double ratio = 1.0;
    bool exact = true;
    const auto lagAfter = [&](std::size_t blocks, bool late) {
      for (std::size_t k = 0; k < blocks; ++k) {
        played += kBlock * (1 + skew);
        written += ratio * kBlock;
        if (late) follower.onLate();
        ratio = follower.onBlock(static_cast<std::size_t>(kBlock), written - played);
        exact = exact && ratio == 1.0;
      }
      return written - played;
    };
    const double settled = lagAfter(1300, false);  // a minute: the margin is in place
    lagAfter(500, true);                           // every block late for 23 s
    const double raised = lagAfter(1300, false);
    if (skew == 0) {
      EXPECT_TRUE(exact);
      EXPECT_EQ(follower.raisedFrames(), 0.0);
    } else {
      // 23 s hold 30 windows, more than the steps up to the limit.
      const double steps = settings.lateStepMs * settings.lateSteps;
      EXPECT_NEAR(follower.raisedFrames(), (settings.apartLeadMs + steps) * perMs, 0.01);
      EXPECT_NEAR(raised - settled, steps * perMs, 1.0 * perMs);
    }
  }
}

// At the largest skew, with the output fast, the lag shrinks a millisecond a
// second before the follower can tell drift from the reports' scatter, so
// blocks come late from then until its margin is in; the margin cures that,
// and no late step may pile onto it.
TEST(DriftFollower, BlocksLateUntilTheMarginIsInRaiseTheLagNoFurther) {
  const DriftFollowerSettings settings;
  const double perMs = kRate / 1000;
  const double skew = 1000e-6;
  DriftFollower follower;
  double written = kLeadFrames;
  double played = 0;
  double ratio = 1.0;
  std::size_t lateBlocks = 0, lateLastMinute = 0;
  const std::size_t blocks = 2600;  // two minutes
  for (std::size_t k = 0; k < blocks; ++k) {
    played += kBlock * (1 + skew);
    written += ratio * kBlock;
    const double lag = written - played;
    // Once the phases slide, blocks need a few milliseconds more than the lead.
    if (lag < kLeadFrames - 2 * perMs || (follower.correcting() && lag < kLeadFrames + 3 * perMs)) {
      follower.onLate();
      ++lateBlocks;
      if (k >= blocks / 2) ++lateLastMinute;
    }
    ratio = follower.onBlock(static_cast<std::size_t>(kBlock), lag);
  }
  EXPECT_GT(lateBlocks, 0u);
  EXPECT_EQ(lateLastMinute, 0u);
  EXPECT_NEAR(follower.raisedFrames(), settings.apartLeadMs * perMs, 0.01) << "a late step piled onto the margin";
}

// A hold-up while the clocks agree: the lag itself stays, but from then on
// the reports read it off, tens of milliseconds at first, then less window
// by window (as the library's interpolated positions do on this rig), down
// to a few milliseconds for good. That is no drift. After the program and
// the server stood still together for 0.1 to 0.2 s (a machine that stopped
// as a whole), the reports took about 4 s to settle, by about half a window
// per window, and their first window was off by 5 to 37 ms: not always a
// jump the follower can tell from drift by itself, so the player tells it
// of the hold-up (blocks far apart).
struct ReportsOff {
  std::string name;
  double peakMs;       // how far the reports read the lag off right after the hold-up
  double decayBlocks;  // how fast that goes (by 1/e)
  double forGoodMs;    // and where it ends
  bool told;           // the follower hears of the hold-up
};

class DriftFollowerHoldUp : public ::testing::TestWithParam<ReportsOff> {};

TEST_P(DriftFollowerHoldUp, ReportsOffAfterAHoldUpKeepEqualClocksExact) {
  const ReportsOff& c = GetParam();
  const double perMs = kRate / 1000;
  DriftFollower follower;
  bool exact = true;
  for (std::size_t k = 0; k < 3000; ++k) {
    const double since = double(k) - 500;  // blocks since the hold-up
    if (since == 0 && c.told) follower.onHoldUp();
    const double off = since < 0 ? 0 : c.forGoodMs + c.peakMs * std::exp(-since / c.decayBlocks);
    exact = exact && follower.onBlock(static_cast<std::size_t>(kBlock), kLeadFrames + off * perMs) == 1.0;
  }
  EXPECT_TRUE(exact);
  EXPECT_EQ(follower.raisedFrames(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Reports, DriftFollowerHoldUp,
                         ::testing::Values(ReportsOff{"jump_then_above", 20, 16, 3, false},
                                           ReportsOff{"jump_then_below", 20, 16, -3, false},
                                           ReportsOff{"slow_from_far_above", 37, 27, 0, true},
                                           ReportsOff{"slow_from_far_then_below", 37, 27, -3, true},
                                           ReportsOff{"slow_from_near", 6, 27, 0, true},
                                           ReportsOff{"slow_from_near_below", -6, 27, 0, true}),
                         [](const ::testing::TestParamInfo<ReportsOff>& info) { return info.param.name; });

// Lags measured at equal clocks on the probe rig (the window program,
// effects off, the player only measuring), one per block, the first not
// measured yet, while six other programs took turns at the top real-time
// priority on one processor after another. The positions the library
// interpolates then wander by milliseconds on their own: here, 7 s into
// the run, one reading is 49 ms off, then they dip by 2.5 ms within half a
// second and come back over two. No drift: the output must stay exact, and
// the lag must not be raised.
TEST(DriftFollower, ReportsThatDipForAWhileKeepEqualClocksExact) {
  const std::vector<double> lags{
      -1,   4386, 4386, 4386, 4386, 4387, 4387, 4387, 4387, 4387, 4387, 4388, 4388, 4388, 4388, 4388, 4388, 4388, 4388,
      4388, 4388, 4388, 4388, 4388, 4388, 4387, 4386, 4385, 4383, 4382, 4381, 4379, 4379, 4377, 4377, 4376, 4375, 4375,
      4374, 4374, 4374, 4374, 4374, 4373, 4373, 4372, 4371, 4371, 4369, 4369, 4369, 4368, 4368, 4368, 4368, 4368, 4368,
      4368, 4368, 4368, 4368, 4368, 4368, 4369, 4369, 4370, 4370, 4370, 4370, 4371, 4371, 4372, 4372, 4373, 4373, 4374,
      4374, 4374, 4375, 4375, 4375, 4376, 4376, 4376, 4376, 4377, 4377, 4377, 4377, 4378, 4378, 4378, 4378, 4378, 4379,
      4379, 4379, 4379, 4379, 4379, 4379, 4379, 4380, 4380, 4380, 4380, 4381, 4381, 4381, 4382, 4382, 4382, 4382, 4383,
      4383, 4383, 4383, 4383, 4383, 4382, 4382, 4382, 4382, 4382, 4381, 4381, 4381, 4381, 4380, 4381, 4380, 4380, 4381,
      4381, 4381, 4381, 4381, 4381, 4381, 4382, 4381, 4381, 4381, 4381, 4381, 4382, 4382, 4382, 4382, 4382, 6539, 4516,
      4332, 4324, 4315, 4311, 4297, 4291, 4288, 4283, 4280, 4278, 4277, 4277, 4278, 4278, 4282, 4284, 4287, 4289, 4291,
      4295, 4297, 4302, 4305, 4306, 4311, 4312, 4318, 4321, 4322, 4326, 4327, 4332, 4335, 4337, 4338, 4341, 4341, 4343,
      4343, 4345, 4346, 4348, 4349, 4350, 4352, 4352, 4355, 4356, 4356};
  DriftFollower follower;
  bool exact = true;
  // The run as measured, then 30 s more at its last reading.
  for (std::size_t k = 0; k < lags.size() + 650; ++k) {
    const double lag = lags[std::min(k, lags.size() - 1)];
    exact = exact && (lag < 0 ? follower.onBlockUnmeasured(2048) : follower.onBlock(2048, lag)) == 1.0;
  }
  EXPECT_TRUE(exact);
  EXPECT_EQ(follower.raisedFrames(), 0.0);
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

// The sound path reduced to its clocks: a block recorded, passed on at the
// follower's ratio and played on an output clock `skew` apart; the lag read
// exactly, plus what the reports add.
struct ClockPair {
  explicit ClockPair(double skewPpm) : skew(skewPpm * 1e-6) {}
  // One block, the lag read `offFrames` off; returns the follower's ratio.
  double block(double offFrames = 0) {
    played += kBlock * (1 + skew);
    written += ratio * kBlock;
    ratio = follower.onBlock(static_cast<std::size_t>(kBlock), lag() + offFrames);
    return ratio;
  }
  double lag() const { return written - played; }

  DriftFollower follower;
  double skew;
  double written = kLeadFrames;
  double played = 0;
  double ratio = 1.0;
};

constexpr DriftFollowerSettings kSettings{};  // the shipped ones
constexpr double kPerMs = kRate / 1000;
constexpr auto kWindowBlocks = static_cast<std::size_t>(kSettings.windowSeconds * kRate / kBlock) + 1;

// While correcting, the reported lag jumps (a block lost on the way, the
// reports gone off) for a few windows or for good. The loop rides out the
// windows that jumped, or takes the reference anew after some, and goes on
// following the clock meanwhile: the lag itself stays at its margin, and
// the loop follows the clocks when they move apart further afterwards.
struct JumpCase {
  std::string name;
  double jumpMs;
  std::size_t windows;     // how long the reports read it; 0: for good
  std::size_t afterStart;  // blocks after the correction started that the jump comes
  double boundMs;          // how far the lag may end up from its margin
};

class DriftFollowerJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(DriftFollowerJump, AJumpWhileCorrectingLeavesTheLagAtItsMargin) {
  const JumpCase& c = GetParam();
  ClockPair path(-500);
  std::size_t jumpAt = 0;
  double worstMs = 0;
  constexpr std::size_t kSkewAt = 4000;
  double atSkewMs = 0;  // the lag's distance from its margin when the clocks moved further apart
  double movedBySkewMs = 0;
  for (std::size_t k = 0; k < 6000; ++k) {
    if (jumpAt == 0 && path.follower.correcting()) jumpAt = k + c.afterStart;
    const bool off = jumpAt > 0 && k >= jumpAt && (c.windows == 0 || k < jumpAt + c.windows * kWindowBlocks);
    if (k == kSkewAt) path.skew = -800e-6;
    path.block(off ? c.jumpMs * kPerMs : 0);
    const double fromMarginMs = (path.lag() - kLeadFrames) / kPerMs - kSettings.apartLeadMs;
    if (k + 1 == kSkewAt) atSkewMs = fromMarginMs;
    if (k > 1500 && k < kSkewAt) worstMs = std::max(worstMs, std::abs(fromMarginMs));
    if (k >= kSkewAt) movedBySkewMs = std::max(movedBySkewMs, std::abs(fromMarginMs - atSkewMs));
  }
  ASSERT_GT(jumpAt, 0u);
  EXPECT_LT(worstMs, c.boundMs);
  // The clocks 300 ppm further apart at once: the slow loop lets the lag go
  // up to holdMs before the quick one takes over, and the lag moves on by
  // 0.225 ms a window meanwhile, for the window that saw it and the next.
  EXPECT_LT(movedBySkewMs, kSettings.holdMs + 2 * 0.3 * kSettings.windowSeconds);
  EXPECT_NEAR((path.ratio - 1) * 1e6, -800, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DriftFollowerJump,
    ::testing::Values(JumpCase{"one_window_at_start", 20, 1, 20, 1}, JumpCase{"two_windows_at_start", -20, 2, 20, 1},
                      JumpCase{"one_window_settled", 20, 1, 1200, 1}, JumpCase{"four_windows_settled", 20, 4, 1200, 1},
                      // Taken anew before the loop took out the error
                      // that started it: the new reference keeps that
                      // error, up to the band and the drift meanwhile.
                      JumpCase{"for_good_at_start", 20, 0, 20, 4}, JumpCase{"for_good_settled", -20, 0, 1200, 1}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return info.param.name; });

// A window that leaves the band in a step: drift if the step keeps to the
// line the windows since the reference were on, so the correction starts at
// once; reports that dip if the lag held before, so the next window tells,
// also when a dip came a few windows before. Window lags as the follower
// read them on the server-paced recording device at 1000 ppm with the
// output fast (its windows read the lag in steps of up to 2.7 ms), and the
// dip of the equal-clock trace above as a step from still windows.
struct BandStep {
  std::string name;
  std::vector<double> windowErrorsMs;  // of each window after the reference's
  bool correctingAfter;
};

TEST(DriftFollower, AStepOutOfTheBandStartsACorrectionAtOnceOnlyAlongTheWindowsLine) {
  for (const BandStep& c : {BandStep{"drift_in_steps", {-1.516, -0.864, -0.977, -3.051}, true},
                            BandStep{"dip_from_still", {0.1, -0.1, 0.05, -2.4}, false},
                            BandStep{"second_dip", {0.1, -2.4, 0.0, 0.1, -2.4}, false}}) {
    SCOPED_TRACE(c.name);
    DriftFollower follower;
    constexpr double kReference = 4400;
    std::vector<double> windows{0};
    windows.insert(windows.end(), c.windowErrorsMs.begin(), c.windowErrorsMs.end());
    for (const double errorMs : windows)
      for (std::size_t k = 0; k < kWindowBlocks; ++k) follower.onBlock(2048, kReference + errorMs * kPerMs);
    EXPECT_EQ(follower.correcting(), c.correctingAfter);
  }
}

// A hold-up, or a jump of the reports (a window read 10 ms off, as on a
// busy machine), while the lag drifts, before it has left the band: what it
// drifted before still counts, so the lag goes beyond the band by no more
// than the drift of the few windows the follower takes to see it (0.225 ms
// each), and of the windows it cannot measure: after a hold-up the reference
// waits two windows for the reports to settle, after a jump the window that
// jumped as well.
struct Disturbance {
  std::string name;
  bool holdUp;               // the follower hears of a hold-up
  double reportsOffMs;       // for a window from then on the reports read the lag this much off
  double unmeasuredWindows;  // windows of drift the follower cannot see beyond the undisturbed case
};

TEST(DriftFollower, ADisturbanceAmidDriftKeepsWhatTheLagHadMoved) {
  const double driftPerWindowMs = 300e-6 * kSettings.windowSeconds * 1000;
  for (const Disturbance& d : {Disturbance{"none", false, 0, 0}, Disturbance{"hold_up", true, 0, 0},
                               Disturbance{"reports_jump", false, 10, 1}}) {
    SCOPED_TRACE(d.name);
    ClockPair path(300);  // the lag shrinks by 0.225 ms a window
    const std::size_t at = 6 * kWindowBlocks;
    double lowestMs = 0;
    for (std::size_t k = 0; k < 1300; ++k) {
      if (d.holdUp && k == at) path.follower.onHoldUp();
      const bool off = k >= at && k < at + kWindowBlocks;
      path.block(off ? d.reportsOffMs * kPerMs : 0);
      lowestMs = std::min(lowestMs, (path.lag() - kLeadFrames) / kPerMs);
    }
    EXPECT_TRUE(path.follower.correcting());
    EXPECT_GT(lowestMs, -(kSettings.startMs + 1.0 + d.unmeasuredWindows * driftPerWindowMs));
  }
}

// After a hold-up the reports may not settle at all (here each window reads
// the lag 3 ms away from the one before, either way): the reference is
// still taken after a few windows, and drift is followed.
TEST(DriftFollower, ReportsThatNeverSettleAfterAHoldUpHoldTheReferenceBackOnlyAWhile) {
  ClockPair path(-1000);
  path.follower.onHoldUp();
  std::size_t startedAt = 0;
  for (std::size_t k = 0; k < 1000 && startedAt == 0; ++k) {
    path.block((k / kWindowBlocks) % 2 == 0 ? 1.5 * kPerMs : -1.5 * kPerMs);
    if (path.follower.correcting()) startedAt = k;
  }
  ASSERT_GT(startedAt, 0u) << "the reference waited for good";
  // The windows waited, then those the lag takes at 1000 ppm (0.75 ms a
  // window) to leave the band by the reports' swing (3 ms) as well, about 7,
  // and one to confirm it; a few more to spare.
  const std::size_t windows = static_cast<std::size_t>(kSettings.holdUpWindows) + 7 + 1 + 3;
  EXPECT_LE(startedAt, windows * kWindowBlocks);
}

// Late blocks raise the lag a step at a time up to the follower's limit
// while it corrects on clocks found apart, however long they go on; once
// the clocks agree again (the ratio back at exactly one) they raise nothing.
struct LateCase {
  std::string name;
  double skewPpm;        // for the first 3000 blocks (2.3 minutes)...
  double thenPpm;        // ...then
  std::size_t lateFrom;  // every block from this one on is late...
  std::size_t lateFor;   // ...for this many
  double raisedMs;       // how far the lag is raised at the end
};

class DriftFollowerLate : public ::testing::TestWithParam<LateCase> {};

TEST_P(DriftFollowerLate, LateBlocksRaiseTheLagUpToTheLimit) {
  const LateCase& c = GetParam();
  ClockPair path(c.skewPpm);
  bool exactWhileLate = true;
  for (std::size_t k = 0; k < c.lateFrom + c.lateFor; ++k) {
    if (k == 3000) path.skew = c.thenPpm * 1e-6;
    const bool late = k >= c.lateFrom;
    if (late) path.follower.onLate();
    const double ratio = path.block();
    exactWhileLate = exactWhileLate && (!late || ratio == 1.0);
  }
  EXPECT_NEAR(path.follower.raisedFrames(), c.raisedMs * kPerMs, 0.01);
  if (c.thenPpm == 0) {
    EXPECT_TRUE(exactWhileLate);
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, DriftFollowerLate,
                         ::testing::Values(LateCase{"apart_late_for_two_minutes", 500, 500, 1300, 2600,
                                                    kSettings.apartLeadMs + kSettings.lateStepMs* kSettings.lateSteps},
                                           LateCase{"agreeing_again_late", 500, 0, 15000, 1300, kSettings.apartLeadMs}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

}  // namespace
