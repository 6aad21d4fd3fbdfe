// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server goes away under the running program and comes back. The
// window stays responsive while it is gone (a switch clicked then repaints
// at once, the program lives on). With Start pressed and Stop not, audio
// comes back by itself, the chain's output byte for byte; with Stop pressed
// during the outage, the program stays stopped until Start. Each outage is
// told on stderr once when it begins and once when it ends.

#include "platform/testing/pulse_rig.h"
#include "platform/testing/pulse_simple_io.h"
#include "tests/support/chain_output_match.h"
#include "tests/support/known_signal.h"
#include "tests/support/program_output.h"
#include "tests/support/quarvel_window.h"
#include "tests/support/server_streams.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What the program plays for silence with Volume and RobotDist on.
std::vector<std::uint8_t> ProcessedSilence() { return std::vector<std::uint8_t>(std::size_t{64}, 130); }

// Starts the program, presses Start and waits until a known signal comes
// through: audio runs.
void StartAudio(QuarvelWindow& program) {
  ASSERT_TRUE(program.shown()) << program.log();
  std::unique_ptr<SimpleRecording> output = RecordProgramOutput();
  ASSERT_TRUE(output);
  ASSERT_TRUE(program.click(Place::Start));
  const std::vector<std::uint8_t> signal = KnownSignal(kSampleRate, 11);
  SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 4));
  ASSERT_TRUE(WaitForBytes(*output, std::span(signal).first(256)))
      << "audio did not run before the server went away; program said: " << program.log();
}

// While the server is gone: each click is handled and repainted at once.
// Volume and RobotDist end up on.
void ClickSwitchesWhileAway(QuarvelWindow& program) {
  for (const QRect sw : {Place::Volume, Place::RobotDist, Place::Graph, Place::Graph}) {
    ASSERT_TRUE(program.clickAndWaitForRepaint(sw, 3s)) << "the window did not answer while the server was down";
    ASSERT_TRUE(program.process().running()) << program.log();
  }
}

TEST(SoundServerRestart, AudioComesBackByItselfByteForByte) {
  QuarvelWindow program;
  StartAudio(program);
  if (HasFatalFailure()) return;
  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    ClickSwitchesWhileAway(program);
    ASSERT_TRUE(away.back());
  }
  // Nothing is clicked. RobotDist turns the silence the program records into
  // 130: audio runs again.
  std::unique_ptr<SimpleRecording> output = RecordProgramOutput();
  ASSERT_TRUE(output);
  ASSERT_TRUE(WaitForBytes(*output, ProcessedSilence()))
      << "no audio after the server came back; program said: " << program.log();

  const std::vector<std::uint8_t> signal = KnownSignal(std::size_t{3} * kSampleRate, 12);
  {
    SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 4));
    ASSERT_TRUE(WaitFor([&] { return feed.finished(); }, 20s));
  }
  // The last block of signal is out once a few blocks more have come.
  const std::size_t enough = output->size() + kSampleRate / 2;
  ASSERT_TRUE(WaitFor([&] { return output->size() >= enough; }, 10s));
  const std::vector<std::uint8_t> recorded = output->stop();

  TEffectSettings settings;
  settings.VolumeOn = true;
  settings.RobotDistOn = true;
  const ChainOutputMatch match = MatchChainOutput(recorded, signal, std::span(&settings, 1));
  EXPECT_TRUE(match.matched) << match.failure << "; program said: " << program.log();

  const std::string log = program.log();
  EXPECT_EQ(Occurrences(log, "the sound server went away"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "the sound server answers again"), 1u) << log;
  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

TEST(SoundServerRestart, StopDuringTheOutageKeepsItStoppedUntilStart) {
  QuarvelWindow program;
  StartAudio(program);
  if (HasFatalFailure()) return;
  const pid_t pid = program.process().pid();
  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    ASSERT_TRUE(program.click(Place::Stop));
    ClickSwitchesWhileAway(program);  // handled after Stop
    ASSERT_TRUE(away.back());
  }
  // Running devices would be back well within this time.
  std::optional<ProcessStreams> streams;
  EXPECT_FALSE(WaitFor([&] { return (streams = StreamsOfProcess(pid)) && streams->total() > 0; }, 3s, 50ms))
      << "the program came back on the server though Stop was pressed";

  std::unique_ptr<SimpleRecording> output = RecordProgramOutput();
  ASSERT_TRUE(output);
  ASSERT_TRUE(program.click(Place::Start));
  EXPECT_TRUE(WaitForBytes(*output, ProcessedSilence()))
      << "no audio after Start on the new server; program said: " << program.log();
  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

}  // namespace
