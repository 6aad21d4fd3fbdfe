// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the test display and the private sound server: Start
// clicked, a known signal fed into pmic, effect switches and sliders worked
// with the mouse and keys while blocks flow, and what comes out on pspk is
// the effect chain's output for those settings, byte for byte. Then the
// window is closed, the question answered Yes, and nothing of the program
// is left on the server.

#include "platform/testing/pulse_simple_io.h"
#include "tests/support/chain_output_match.h"
#include "tests/support/known_signal.h"
#include "tests/support/program_output.h"
#include "tests/support/quarvel_window.h"
#include "tests/support/server_streams.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One thing the test does to the window, and how it changes the settings.
struct Step {
  const char* what;
  std::function<bool(const QuarvelWindow&)> act;
  std::function<void(TEffectSettings&)> change;
};

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps{
      {"Volume on", [](const QuarvelWindow& w) { return w.clickAndWaitForRepaint(Place::Volume); },
       [](TEffectSettings& s) { s.VolumeOn = true; }},
      {"RobotDist on", [](const QuarvelWindow& w) { return w.clickAndWaitForRepaint(Place::RobotDist); },
       [](TEffectSettings& s) { s.RobotDistOn = true; }},
      {"NoiseGate amount to its maximum",
       [](const QuarvelWindow& w) { return w.setSliderWithKeys(Place::NoiseGateAmount, {"End"}); },
       [](TEffectSettings& s) { s.NoiseGateAmount = 10; }},
      {"NoiseGate on", [](const QuarvelWindow& w) { return w.clickAndWaitForRepaint(Place::NoiseGate); },
       [](TEffectSettings& s) { s.NoiseGateOn = true; }},
      {"Pitch amount to its maximum",
       [](const QuarvelWindow& w) { return w.setSliderWithKeys(Place::PitchAmount, {"End"}); },
       [](TEffectSettings& s) { s.PitchAmount = 40; }},
      {"Pitch on", [](const QuarvelWindow& w) { return w.clickAndWaitForRepaint(Place::Pitch); },
       [](TEffectSettings& s) { s.PitchOn = true; }},
      // Distortion goes on last and only once in the program's life, so its
      // noise generator starts from the program's first seed, 0, at the
      // first block that has it on.
      {"Distortion on", [](const QuarvelWindow& w) { return w.clickAndWaitForRepaint(Place::Distortion); },
       [](TEffectSettings& s) { s.DistortionOn = true; }},
  };
  return steps;
}

// The last `n` bytes hold no signal any more: only the sink's silence or
// the program's processed silence (127).
bool EndsInSilence(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  return bytes.size() >= n && std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end(),
                                          [](std::uint8_t b) { return b == 127 || b == 128; });
}

TEST(WindowAudio, ClickedEffectsComeOutAsTheChainComputesThem) {
  const std::unique_ptr<SimpleRecording> recording = RecordProgramOutput();
  ASSERT_TRUE(recording);
  SimpleRecording& output = *recording;
  QuarvelWindow program;
  ASSERT_TRUE(program.shown()) << program.log();
  ASSERT_TRUE(program.click(Place::Start));
  // The signal starts only once the program holds its streams: a Start that
  // takes longer than the lead-in on a busy machine would miss its head.
  const pid_t pid = program.process().pid();
  std::optional<ProcessStreams> opened;
  ASSERT_TRUE(WaitFor([&] { return (opened = StreamsOfProcess(pid)) && opened->total() == 2; }, 10s, 20ms))
      << "the program opened no streams; program said: " << program.log();

  const std::vector<std::uint8_t> signal = KnownSignal(std::size_t{8} * kSampleRate, 20265);
  SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 2));
  // The first blocks of signal pass with every effect off, as recorded.
  ASSERT_TRUE(WaitForBytes(output, std::span(signal).first(256)))
      << "no signal came out; program said: " << program.log();

  std::vector<TEffectSettings> settings{TEffectSettings{}};
  for (const Step& step : Steps()) {
    ASSERT_TRUE(step.act(program)) << step.what << ": the window did not repaint";
    settings.push_back(settings.back());
    step.change(settings.back());
  }
  ASSERT_FALSE(feed.finished()) << "the signal ran out before every setting was made";
  ASSERT_TRUE(WaitFor([&] { return feed.finished(); }, 20s));
  ASSERT_TRUE(feed.ok());
  ASSERT_TRUE(WaitFor([&] { return EndsInSilence(output.snapshot(), std::size_t{4} * BlockSize); }, 10s))
      << "the end of the signal did not come out";
  const std::vector<std::uint8_t> recorded = output.stop();

  const ChainOutputMatch match = MatchChainOutput(recorded, signal, settings);
  ASSERT_TRUE(match.matched) << match.failure << "; program said: " << program.log();
  // Enough blocks passed with everything on to have seen it work.
  EXPECT_GE(match.blocksPerSettings.back(), 20u);
  std::printf("blocks matched: %zu from signal index %d, blocks that lost their head to lateness: %zu; per settings:",
              match.blocks, match.phase, match.cut);
  for (const std::size_t n : match.blocksPerSettings) std::printf(" %zu", n);
  std::printf("\n");

  const std::optional<ProcessStreams> whileRunning = StreamsOfProcess(pid);
  ASSERT_TRUE(whileRunning.has_value());
  EXPECT_EQ(whileRunning->playback, 1);
  EXPECT_EQ(whileRunning->recording, 1);
  // Both title properties, as window managers old and new read them.
  const WindowTitles mainTitles = TitlesOf(program.window());
  EXPECT_EQ(mainTitles.netWmName, kWindowTitle);
  EXPECT_EQ(mainTitles.wmName, kWindowTitle);
  std::optional<ProcessStreams> whileAsking;
  WindowTitles questionTitles;
  const std::optional<int> exitCode = program.closeAndAnswerYes([&](XWindowId question) {
    questionTitles = TitlesOf(question);
    // Closing stopped audio before the question came up.
    WaitFor([&] { return (whileAsking = StreamsOfProcess(pid)) && whileAsking->total() == 0; }, 3s, 20ms);
  });
  EXPECT_EQ(questionTitles.netWmName, kQuestionTitle);
  EXPECT_EQ(questionTitles.wmName, kQuestionTitle);
  ASSERT_TRUE(whileAsking.has_value());
  EXPECT_EQ(whileAsking->playback, 0);
  EXPECT_EQ(whileAsking->recording, 0);
  EXPECT_EQ(exitCode, 0) << program.log();
  const std::optional<ProcessStreams> afterwards = StreamsOfProcess(pid);
  ASSERT_TRUE(afterwards.has_value());
  EXPECT_EQ(afterwards->total(), 0);
}

}  // namespace
