// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder wired to the player on the private test server while the
// server's own clock is held up now and then, as on a busy machine: each
// hold-up may cost the blocks around it, but then every click comes through
// at the lag it had before, and no gap follows. (On PipeWire a hold-up makes
// the graph skip cycles, so the recording loses that stretch while the
// playback does not.)
#include "platform/api/event_loop.h"
#include "platform/api/mmsystem.h"
#include "platform/pulse/pulse_backend.h"
#include "platform/testing/bound_report.h"
#include "platform/testing/pulse_rig.h"
#include "platform/testing/pulse_simple_io.h"
#include "tools/measure/click_train.h"
#include "tools/measure/wave_loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kRate = 44100;
constexpr std::uint32_t kSeconds = 20;

TEST(ServerHoldUp, TheLagIsBackWhereItWasAfterEachHoldUp) {
  std::unique_ptr<WaveBackend> previous = SetWaveBackend(MakePulseBackend());
  std::optional<WaveLoopback> loopback;
  loopback.emplace();
  ASSERT_TRUE(loopback->Start());
  SimpleRecording probe("probe.monitor", 2);
  // An idle null sink starts its monitor up to two seconds late.
  ASSERT_TRUE(WaitUntil([&] { return probe.size() > kRate * 2; }, 6s));
  const ClickTrainShape shape;
  {
    SimplePlayback clicks("pmic", MakeClickTrain(shape, kSeconds));
    // Hold-ups 5 s and 10 s in, the loopback's messages handled meanwhile.
    for (int i = 0; i < 2; ++i) {
      WaitUntil([] { return false; }, 5s);
      ASSERT_TRUE(HoldRigServer(200ms));
    }
    ASSERT_TRUE(WaitUntil([&] { return clicks.finished(); }, std::chrono::seconds(kSeconds)));
  }
  const std::size_t atEnd = probe.size();
  ASSERT_TRUE(WaitUntil([&] { return probe.size() >= atEnd + kRate * 2; }, 5s));
  const std::vector<std::uint8_t> recording = probe.stop();
  loopback->Stop();
  loopback.reset();
  SetWaveBackend(std::move(previous));

  const ClickLags lags = MeasureClickLags(recording, shape);
  ASSERT_EQ(lags.clicksSent, kSeconds);
  // A hold-up may take a click or two with it, not more.
  constexpr std::uint32_t kMostLost = 4;
  EXPECT_GE(lags.lagsSamples.size(), kSeconds - kMostLost);
  ASSERT_FALSE(lags.lagsSamples.empty());
  // From 3 s after the last hold-up on (13 s into the train, whose first
  // click is half a second in): nothing lost, every click at one lag, and
  // that lag the first click's or one server period off. On one clock the
  // lag lost in a hold-up is fixed anew a lead ahead of where the server
  // reads, which moves in periods of up to 256 frames on PipeWire: the lag
  // came back exactly in 13 of 20 runs there and one period off in 7, never
  // two (on PulseAudio exactly in 20 of 20). Half a period more tells one
  // period from two.
  const std::size_t settledFrom =
      FirstInputClick(recording, shape) + std::size_t{2} * static_cast<std::size_t>(kRate * 12.5);
  ASSERT_LT(settledFrom, recording.size());
  const ClickLags after = MeasureClickLags(std::span(recording).subspan(settledFrom), shape);
  ASSERT_GT(after.clicksSent, 4u);
  EXPECT_EQ(after.lagsSamples.size(), after.clicksSent);
  EXPECT_EQ(after.dropouts(), 0u);
  ASSERT_FALSE(after.lagsSamples.empty());
  constexpr double kLongestPeriodFrames = 256;
  constexpr double kBackWithinFrames = 1.5 * kLongestPeriodFrames;
  constexpr double kSettledWithinFrames = kRate / 1000;
  EXPECT_NEAR(after.lagsSamples.front(), lags.lagsSamples.front(), kBackWithinFrames);
  double settledWorst = 0;
  for (std::size_t i = 0; i < after.lagsSamples.size(); ++i) {
    EXPECT_NEAR(after.lagsSamples[i], after.lagsSamples.front(), kSettledWithinFrames) << "settled click " << i + 1;
    settledWorst = std::max(settledWorst, std::abs(double(after.lagsSamples[i]) - after.lagsSamples.front()));
  }
  const double perMs = kRate / 1000;
  ReportBound("hold_ups_clicks_lost", double(kSeconds - lags.lagsSamples.size()), kMostLost);
  ReportBound("hold_ups_lag_back_from_first_ms",
              std::abs(double(after.lagsSamples.front()) - lags.lagsSamples.front()) / perMs,
              kBackWithinFrames / perMs);
  ReportBound("hold_ups_settled_worst_ms", settledWorst / perMs, kSettledWithinFrames / perMs);
}

}  // namespace
