// The recorder wired to the player on the private test server while the
// server's own clock is held up now and then, as on a busy machine: each
// hold-up may cost the blocks around it, but then every click comes through
// at the lag it had before, and no gap follows. (On PipeWire a hold-up makes
// the graph skip cycles, so the recording loses that stretch while the
// playback does not.)
#include "platform/event_loop.h"
#include "platform/mmsystem.h"
#include "platform/pulse_backend.h"
#include "platform/pulse_rig.h"
#include "platform/pulse_simple_io.h"
#include "tools/measure/click_train.h"
#include "tools/measure/wave_loopback.h"

#include <gtest/gtest.h>

#include <chrono>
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
      ASSERT_TRUE(HoldRigServer(50ms));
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
  // A hold-up may take a click with it, not more.
  EXPECT_GE(lags.lagsSamples.size(), kSeconds - 2);
  ASSERT_FALSE(lags.lagsSamples.empty());
  for (std::size_t i = 0; i < lags.lagsSamples.size(); ++i)
    EXPECT_NEAR(lags.lagsSamples[i], lags.lagsSamples.front(), kRate / 1000) << "click " << i + 1;
  // From 3 s after the last hold-up on, nothing is lost.
  const std::size_t quietFrom = std::size_t{2} * static_cast<std::size_t>(kRate * 13);
  const ClickLags after = MeasureClickLags(std::span(recording).subspan(quietFrom), shape);
  EXPECT_EQ(after.dropouts, 0u);
  EXPECT_EQ(after.lagsSamples.size(), after.clicksSent);
}

}  // namespace
