// The sound server goes away under the running program and comes back: the
// window stays responsive while it is gone (a switch clicked then repaints
// at once, the program lives on), and after the server is back a click on
// Start brings audio back, the chain's output byte for byte.

#include "platform/pulse_rig.h"
#include "platform/pulse_simple_io.h"
#include "tests/support/chain_output_match.h"
#include "tests/support/known_signal.h"
#include "tests/support/program_output.h"
#include "tests/support/quarvel_window.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Feeds a signal, waits until all of it has come out processed and returns
// the recording.
std::vector<std::uint8_t> PlayThrough(SimpleRecording& output, const std::vector<std::uint8_t>& signal) {
  const std::size_t before = output.size();
  SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 4));
  WaitFor([&] { return feed.finished(); }, 20s);
  // The last block of signal is out once a few blocks more have come.
  WaitFor([&] { return output.size() >= before + signal.size() + kSampleRate; }, 10s);
  return output.stop();
}

// Starts the server again if the test ends while it is stopped, so that the
// tests after this one find it.
struct ServerComesBack {
  bool stopped = false;
  ~ServerComesBack() {
    if (stopped) StartRigServer();
  }
};

TEST(SoundServerRestart, WindowStaysResponsiveAndAudioComesBackAfterStart) {
  ServerComesBack server;
  std::unique_ptr<SimpleRecording> output = RecordProgramOutput();
  ASSERT_TRUE(output);
  QuarvelWindow program;
  ASSERT_TRUE(program.shown()) << program.log();
  ASSERT_TRUE(program.click(Place::Start));
  {
    const std::vector<std::uint8_t> signal = KnownSignal(kSampleRate, 11);
    SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 4));
    ASSERT_TRUE(WaitForBytes(*output, std::span(signal).first(256)))
        << "audio did not run before the server went away; program said: " << program.log();
    output.reset();
    ASSERT_TRUE(StopRigServer()) << "run under scripts/test-env";
    server.stopped = true;
  }

  // While the server is gone: each click is handled and repainted at once.
  for (const QRect sw : {Place::Volume, Place::RobotDist, Place::Graph, Place::Graph}) {
    ASSERT_TRUE(program.clickAndWaitForRepaint(sw, 3s)) << "the window did not answer while the server was down";
    ASSERT_TRUE(program.process().running()) << program.log();
  }

  ASSERT_TRUE(StartRigServer());
  server.stopped = false;
  output = RecordProgramOutput();
  ASSERT_TRUE(output);
  ASSERT_TRUE(program.click(Place::Start));
  TEffectSettings settings;
  settings.VolumeOn = true;
  settings.RobotDistOn = true;
  // RobotDist turns the silence the program records into 130: audio runs.
  const std::vector<std::uint8_t> processedSilence(64, 130);
  ASSERT_TRUE(WaitForBytes(*output, processedSilence))
      << "no audio after the server came back and Start was clicked; program said: " << program.log();

  const std::vector<std::uint8_t> signal = KnownSignal(std::size_t{3} * kSampleRate, 12);
  const std::vector<std::uint8_t> recorded = PlayThrough(*output, signal);
  const ChainOutputMatch match = MatchChainOutput(recorded, signal, std::span(&settings, 1));
  EXPECT_TRUE(match.matched) << match.failure << "; program said: " << program.log();
  std::printf("after the restart: %zu blocks matched, %zu gaps of silence between blocks\n", match.blocks, match.gaps);

  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

}  // namespace
