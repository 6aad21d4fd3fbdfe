// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder wired to the player on the private test server, the
// recorder on a device whose clock runs apart from the player's
// (SkewedSource: to the player the same as its own clock running the other
// way), paced by the rig's recording or on a timer of its own: the lag from
// pmic to the output moves from the first click the way the skew takes it
// by at most 4.5 ms (7 ms from a device on its own timer) and back the
// other way by at most 5 ms, holds the follower's margin for apart clocks
// from the first click on (the skewed device runs on a clock of its own)
// instead of rising by it later, and once settled stays within 5 ms, with
// no gap, whichever way the clocks part; with equal clocks every byte comes
// through unchanged, also from a device on its own timer.
// On PipeWire the player does not follow (the server runs the graph on one
// clock), so the skewed cases run on PulseAudio only.
#include "platform/api/event_loop.h"
#include "platform/api/mmsystem.h"
#include "platform/clock/drift_follower.h"
#include "platform/pulse/pulse_backend.h"
#include "platform/testing/bound_report.h"
#include "platform/testing/command_output.h"
#include "platform/testing/pulse_rig.h"
#include "platform/testing/pulse_simple_io.h"
#include "tests/support/chain_output_match.h"
#include "tools/measure/click_train.h"
#include "tools/measure/skewed_source.h"
#include "tools/measure/wave_loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kRate = 44100;

// The skewed device's number among the server's sources, as the wave
// mapper's device ids count them.
std::optional<TEWDev> DeviceOf(const std::string& source) {
  const std::vector<std::string> names = RigDeviceNames(true);
  const auto it = std::find(names.begin(), names.end(), source);
  if (it == names.end() || it - names.begin() > 9) return std::nullopt;
  return static_cast<TEWDev>(wvDevice0 + (it - names.begin()));
}

// Where in a stereo probe recording the settled part starts: halfway
// between click 24 and click 25 on the input side, so that every click after
// it has its output after it too. By then the clocks have been found apart
// (within about 5 s) and the loop has taken out what the lag moved until then.
std::size_t SettledFrom(const std::vector<std::uint8_t>& stereo, const ClickTrainShape& shape) {
  return FirstInputClick(stereo, shape) +
         std::size_t{2} * (std::size_t{23} * shape.periodSamples + shape.periodSamples / 2);
}

// Where the gaps lie, to set beside what else the machine did then: seconds
// into the settled part, and before the end of the recording.
std::string GapsPlace(const ClickLags& settled, std::size_t settledBytes) {
  std::ostringstream place;
  place << "gaps at";
  for (const std::size_t at : settled.dropoutsAt)
    place << ' ' << static_cast<double>(at) / kRate << " s ("
          << (static_cast<double>(settledBytes) / 2 - static_cast<double>(at)) / kRate << " s before the end)";
  return place.str();
}

std::string RigFolder() {
  const char* dir = std::getenv("QUARVEL_RIG_DIR");
  return dir != nullptr ? dir : "/tmp";
}

class SkewedClockTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetWaveBackend(MakePulseBackend()); }
  void TearDown() override {
    if (loopback_) loopback_->Stop();
    loopback_.reset();
    SetWaveBackend(std::move(previous_));
  }

  // Starts the loopback from the skewed device to pspk.
  void startOn(const SkewedSource& source) {
    ASSERT_TRUE(source.device().ok()) << source.device().failure();
    const std::optional<TEWDev> device = DeviceOf(source.device().name());
    ASSERT_TRUE(device) << "the skewed source is not among the first ten";
    WaveLoopbackSettings settings;
    settings.inputDevice = *device;
    loopback_.emplace(settings);
    ASSERT_TRUE(loopback_->Start());
  }

  std::unique_ptr<WaveBackend> previous_;
  std::optional<WaveLoopback> loopback_;
};

struct Skew {
  std::string name;
  double ppm;  // of the recording device: > 0 runs fast, so the output runs slow against it
  std::uint32_t seconds;
  SkewedSourcePace pace;
  // How far the lag may move from the first click the way the skew takes
  // it (down with the output fast, up with it slow) before the follower
  // catches it: the band (2 ms), how far the window that crossed it read
  // off, a window of drift to confirm a window that left the band by more
  // than drift moves the lag off the line of the windows before, and one
  // to turn (0.75 ms each at 1000 ppm). Read off by up to 1 ms on the
  // rig-paced device, whose windows read the lag in steps of up to 2.7 ms:
  // 4.5 ms (3.02 at most in 20 runs). On its own timer the
  // reference window read up to 1.4 ms off over 10 minutes at equal clocks:
  // 4.9 ms, and 7 for room (3.02 at most in 20 runs). At 1000 ppm the
  // clicks' lags move 1 ms a click, so the figure is whole milliseconds,
  // counted from whenever the first click came.
  double catchMs;
  bool outputSlow() const { return ppm > 0; }
};

constexpr SkewedSourcePace kRigPaced{};
// A device on its own timer, with a short period (2 ms pieces, each up to
// 1 ms early or late): pieces longer than the lead (5 ms) end ever elsewhere
// against the blocks, and blocks come late by up to a piece less the lead.
constexpr SkewedSourcePace kOwnTimer{.ownTimer = true, .pieceMs = 2, .jitterMs = 1};

class SkewedClockLag : public SkewedClockTest, public ::testing::WithParamInterface<Skew> {};

// A click train into pmic for the given time; probe.monitor holds it and
// what came out of pspk, on the rig's clock. At 1000 ppm an output that does
// not follow drifts by a millisecond every second.
TEST_P(SkewedClockLag, HoldsTheLagWithinFiveMillisecondsWithoutAGapOnceSettled) {
  if (CommandOutput("pactl info").find("PipeWire") != std::string::npos)
    GTEST_SKIP() << "the player follows no clock on PipeWire, and its pipe source is not rate-matched to the graph";
  const Skew& skew = GetParam();
  SimpleRecording probe("probe.monitor", 2);
  // An idle null sink starts its monitor up to two seconds late. The device
  // and the loopback start once it runs, and the clicks once the device
  // hands on sound (on its own timer after a warm-up of 2 s), so that the
  // first click comes within a window or two of the follower's reference:
  // the lag is measured from where Start fixed it, not from seconds of
  // drift later.
  ASSERT_TRUE(WaitUntil([&] { return probe.size() > kRate * 2; }, 6s));
  SkewedSource source(skew.ppm, RigFolder(), skew.pace);
  ASSERT_NO_FATAL_FAILURE(startOn(source));
  ASSERT_TRUE(WaitUntil([&] { return source.framesWritten() > 0; }, 6s));
  const ClickTrainShape shape;
  {
    SimplePlayback clicks("pmic", MakeClickTrain(shape, skew.seconds));
    ASSERT_TRUE(WaitUntil([&] { return clicks.finished(); }, std::chrono::seconds(skew.seconds + 10)));
    EXPECT_TRUE(clicks.ok());
  }
  const std::size_t atEnd = probe.size();
  ASSERT_TRUE(WaitUntil([&] { return probe.size() >= atEnd + kRate * 2; }, 5s));  // the last click's way out
  const std::vector<std::uint8_t> recording = probe.stop();
  const ClickLags lags = MeasureClickLags(recording, shape);
  EXPECT_TRUE(source.device().ok()) << source.device().failure();

  EXPECT_EQ(lags.clicksSent, skew.seconds);
  ASSERT_FALSE(lags.lagsSamples.empty());
  // The way the skew takes it: until the follower finds the clocks apart
  // the lag moves by the skew (see Skew::catchMs). Back the other way: the
  // margin for apart clocks (DriftFollowerSettings::apartLeadMs, 10 ms) is
  // in the first click already, so the lag passes the first click only by
  // what it had moved before the first click came, as the loop brings it
  // back to where it was fixed, and by the loop's overshoot: up to the band
  // it corrects from (startMs, 2 ms) each, and 1 ms for the clicks' steps.
  // A margin raised once more would take the lag 10 ms up.
  const DriftFollowerSettings follower;
  const double mostBackMs = 2 * follower.startMs + 1;
  const double mostBelowMs = skew.outputSlow() ? mostBackMs : skew.catchMs;
  const double mostAboveMs = skew.outputSlow() ? skew.catchMs : mostBackMs;
  const double first = lags.lagsSamples.front() * 1000.0 / kRate;
  double lowest = 0, highest = 0;
  for (std::size_t i = 0; i < lags.lagsSamples.size(); ++i) {
    const double ms = lags.lagsSamples[i] * 1000.0 / kRate;
    lowest = std::min(lowest, ms - first);
    highest = std::max(highest, ms - first);
    EXPECT_GE(ms, first - mostBelowMs) << "click " << i + 1;
    EXPECT_LE(ms, first + mostAboveMs) << "click " << i + 1;
  }
  // From the settled part on (the margin added, the clocks' difference
  // learned): no gap, and the lag within 5 ms of where it settled.
  constexpr double kSettledWithinMs = 5.0;
  const std::size_t settledAt = SettledFrom(recording, shape);
  ASSERT_LT(settledAt, recording.size());
  const ClickLags settled = MeasureClickLags(std::span(recording).subspan(settledAt), shape);
  ASSERT_GT(settled.clicksSent, 10u);
  ASSERT_EQ(settled.lagsSamples.size(), settled.clicksSent) << "clicks lost on the way";
  EXPECT_EQ(settled.dropouts(), 0u) << GapsPlace(settled, recording.size() - settledAt);
  const double settledLag = settled.lagsSamples.front() * 1000.0 / kRate;
  double settledWorst = 0;
  for (std::size_t i = 0; i < settled.lagsSamples.size(); ++i) {
    const double ms = settled.lagsSamples[i] * 1000.0 / kRate;
    settledWorst = std::max(settledWorst, std::abs(ms - settledLag));
    EXPECT_NEAR(ms, settledLag, kSettledWithinMs) << "settled click " << i + 1;
  }
  ReportBound(skew.name + "_below_first_ms", -lowest, mostBelowMs);
  ReportBound(skew.name + "_above_first_ms", highest, mostAboveMs);
  ReportBound(skew.name + "_settled_worst_ms", settledWorst, kSettledWithinMs);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SkewedClockLag,
                         ::testing::Values(Skew{"output_slow_1000ppm", 1000, 40, kRigPaced, 4.5},
                                           Skew{"output_fast_1000ppm", -1000, 40, kRigPaced, 4.5},
                                           Skew{"own_timer_output_slow_1000ppm", 1000, 40, kOwnTimer, 7},
                                           Skew{"own_timer_output_fast_1000ppm", -1000, 40, kOwnTimer, 7}),
                         [](const ::testing::TestParamInfo<Skew>& info) { return info.param.name; });

// Equal clocks for longer than the follower needs to decide: the player does
// not touch a byte. Either the rig's own devices (pmic.monitor and pspk
// share its clock), or the skewed device at 0 ppm on its own timer. (The
// rig-paced skewed device at 0 ppm is not that: its pace
// and the rig's part by some tens of ppm.)
class EqualClocks : public SkewedClockTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EqualClocks, PassEveryByteUnchanged) {
  const bool ownTimer = GetParam();
  if (ownTimer && CommandOutput("pactl info").find("PipeWire") != std::string::npos)
    GTEST_SKIP() << "the pipe source is not rate-matched to PipeWire's graph";
  std::optional<SkewedSource> device;
  if (ownTimer) {
    device.emplace(0, RigFolder(), kOwnTimer);
    ASSERT_NO_FATAL_FAILURE(startOn(*device));
  } else {
    loopback_.emplace();
    ASSERT_TRUE(loopback_->Start());
  }
  SimpleRecording heard("pspk.monitor");
  // An idle null sink starts its monitor up to two seconds late.
  ASSERT_TRUE(WaitUntil([&] { return heard.size() > kRate * 2; }, 6s));
  const std::vector<std::uint8_t> signal = TestPattern(std::size_t{30} * 44100, 5);
  {
    SimplePlayback source("pmic", signal);
    ASSERT_TRUE(WaitUntil([&] { return source.finished(); }, 40s));
    EXPECT_TRUE(source.ok());
  }
  const std::size_t atEnd = heard.size();
  ASSERT_TRUE(WaitUntil([&] { return heard.size() >= atEnd + 44100; }, 5s));
  const std::vector<std::uint8_t> got = heard.stop();
  if (device) {
    EXPECT_TRUE(device->device().ok()) << device->device().failure();
  }
  // Every block comes out unchanged, one after another at one offset; only
  // a block that reached the server late (a busy machine) loses its head to
  // the server's fill. Played faster or slower, the bytes would part from
  // the signal for good.
  const TEffectSettings effectsOff;
  const ChainOutputMatch match = MatchChainOutput(got, signal, std::span(&effectsOff, 1));
  ASSERT_TRUE(match.matched) << match.failure;
  const std::size_t mostCut = match.blocks / 50;
  EXPECT_LT(match.cut, mostCut) << "most blocks reached the server late";
  ReportBound(ownTimer ? "equal_clocks_own_timer_blocks_cut" : "equal_clocks_rig_devices_blocks_cut",
              static_cast<double>(match.cut), static_cast<double>(mostCut));
}

INSTANTIATE_TEST_SUITE_P(Devices, EqualClocks, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "own_timer" : "rig_devices";
});

}  // namespace
