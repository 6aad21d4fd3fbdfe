// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-virtual-mic on the private sound server: a recorder on the virtual
// microphone (parec, as a call program records it) gets the effect chain's
// output byte for byte, and the speakers get the voice only with --monitor;
// while the window's sound is stopped the microphone delivers its silence
// steadily.
// The devices go when the program ends, however it ends, and a later start
// removes what a killed run left; a second start, a device of the same name
// that someone else made, no server and a bad command line are each refused
// with one line on stderr and exit code 2, and so is a desktop without a
// display, before the server is asked anything. A restarted server gets the
// microphone again, with the program's sound in it, also when the server
// drops a move of the program's stream that it answered as done.

#include "platform/testing/bound_report.h"
#include "platform/testing/pulse_rig.h"
#include "tests/support/chain_output_match.h"
#include "tests/support/child_process.h"
#include "tests/support/known_signal.h"
#include "tests/support/piece_recording.h"
#include "tests/support/program_output.h"
#include "tests/support/quarvel_window.h"
#include "tests/support/server_streams.h"
#include "tests/support/silent_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUARVEL_VIRTUAL_MIC
#error "QUARVEL_VIRTUAL_MIC (the path of the built script) must be defined by the build"
#endif

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kMicrophone[] = "quarvel_voice";
constexpr char kFeedSink[] = "quarvel_voice_feed";
// The property that marks every module the script loads.
constexpr char kMark[] = "quarvel.virtual_mic.owner=";

// What of ours the server holds.
struct OurDevices {
  int feedSinks = 0;    // sinks named quarvel_voice_feed
  int microphones = 0;  // sources named quarvel_voice
  int modules = 0;      // modules loaded with our property
  bool operator==(const OurDevices&) const = default;
};

void PrintTo(const OurDevices& devices, std::ostream* out) {
  *out << devices.feedSinks << " feed sink(s), " << devices.microphones << " microphone(s), " << devices.modules
       << " module(s) of ours";
}

constexpr OurDevices kNothing{};
constexpr OurDevices kMicrophoneDevices{1, 1, 2};
// With --monitor, a loopback to the speakers as well.
constexpr OurDevices kMicrophoneAndMonitor{1, 1, 3};

int CountNamed(const std::string& what, const std::string& name) {
  const auto rows = PactlShortList(what);
  return static_cast<int>(
      std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.size() > 1 && row[1] == name; }));
}

std::vector<std::string> OurModules() {
  std::vector<std::string> indexes;
  for (const auto& row : PactlShortList("modules"))
    if (row.size() > 2 && row[2].find(kMark) != std::string::npos) indexes.push_back(row[0]);
  return indexes;
}

OurDevices DevicesOnServer() {
  return {CountNamed("sinks", kFeedSink), CountNamed("sources", kMicrophone), static_cast<int>(OurModules().size())};
}

bool ModuleLoaded(const std::string& index) {
  const auto rows = PactlShortList("modules");
  return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row[0] == index; });
}

// The description a source shows in a call program's list of microphones.
std::optional<std::string> SourceDescription(const std::string& name) {
  const std::optional<std::string> listing = RunForOutput({"env", "LC_ALL=C", "pactl", "list", "sources"});
  if (!listing) return std::nullopt;
  std::istringstream lines(*listing);
  bool inSource = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "\tName: " + name) inSource = true;
    if (inSource && line.starts_with("\tDescription: ")) return line.substr(14);
  }
  return std::nullopt;
}

bool IsOneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// The whole of a file under /proc, or "" when its process ended meanwhile
// (reading such a file fails with ESRCH, which the stream would throw).
std::string ReadProcFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
  return file.bad() ? std::string{} : text;
}

// A process as /proc/PID/stat shows it: its state letter and its parent.
struct ProcessStatus {
  std::string state;
  pid_t parent = 0;
};

std::optional<ProcessStatus> StatusOf(const std::filesystem::path& processFolder) {
  const std::string stat = ReadProcFile(processFolder / "stat");
  const auto after = stat.rfind(") ");
  if (after == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(after + 2));
  ProcessStatus status;
  if (!(fields >> status.state >> status.parent)) return std::nullopt;
  return status;
}

// True while the process runs; false once it has ended, reaped or not.
bool Running(pid_t pid) {
  const auto status = StatusOf("/proc/" + std::to_string(pid));
  return status && status->state != "Z";
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto status = StatusOf(entry.path());
    if (status && status->parent == parent && status->state != "Z")
      children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

std::string ProgramName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Kills the window program a script started: killing the script alone
// would leave it running.
void KillProgramOf(ChildProcess& script) {
  for (const pid_t child : ChildrenOf(script.pid())) kill(child, SIGKILL);
}

// The script started by a test: when the test ends, however it ends, the
// window program that the script started goes first, then the script.
class ScriptProcess : public ChildProcess {
 public:
  using ChildProcess::ChildProcess;
  ~ScriptProcess() { KillProgramOf(*this); }
  ScriptProcess(const ScriptProcess&) = delete;
  ScriptProcess& operator=(const ScriptProcess&) = delete;
};

std::vector<std::string> Command(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{QUARVEL_VIRTUAL_MIC};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// quarvel-virtual-mic and the window it starts; both go when the test ends.
class VirtualMic {
 public:
  explicit VirtualMic(const std::vector<std::string>& arguments = {},
                      const std::map<std::string, std::string>& environment = {})
      : window_(Command(arguments), environment) {}
  ~VirtualMic() { KillProgramOf(window_.process()); }
  VirtualMic(const VirtualMic&) = delete;
  VirtualMic& operator=(const VirtualMic&) = delete;

  QuarvelWindow& window() { return window_; }
  ChildProcess& script() { return window_.process(); }
  // The window program the script started.
  std::optional<pid_t> program() {
    std::vector<pid_t> programs = ChildrenOf(script().pid());
    std::erase_if(programs, [](pid_t child) { return ProgramName(child) != "quarvel"; });
    if (programs.size() != 1) return std::nullopt;
    return programs.front();
  }

 private:
  QuarvelWindow window_;
};

// A call program's view of the microphone: parec recording it.
class MicrophoneRecording {
 public:
  MicrophoneRecording()
      : parec_({"parec", std::string("--device=") + kMicrophone, "--format=u8", "--rate=44100", "--channels=1", "--raw",
                "--latency-msec=20"},
               {}, TestOutputPath("quarvel_voice.raw")) {}

  // True once the source delivers (an idle one may start late).
  bool delivering() {
    return WaitFor([this] { return !parec_.standardOutput().empty() || !parec_.running(); }, 10s) && parec_.running();
  }
  std::vector<std::uint8_t> bytes() const {
    const std::string text = parec_.standardOutput();
    return {text.begin(), text.end()};
  }
  std::vector<std::uint8_t> stop() {
    parec_.kill();
    return bytes();
  }
  std::string log() const { return parec_.standardError(); }

 private:
  ChildProcess parec_;
};

// Volume and RobotDist switched on, then Start: every block the program
// records goes through them.
TEffectSettings TwoEffects() {
  TEffectSettings settings;
  settings.VolumeOn = true;
  settings.RobotDistOn = true;
  return settings;
}

bool StartWithTwoEffects(const QuarvelWindow& program) {
  return program.clickAndWaitForRepaint(Place::Volume) && program.clickAndWaitForRepaint(Place::RobotDist) &&
         program.click(Place::Start);
}

// Waits until the microphone carries the program's output while nothing is
// fed: with TwoEffects() the silence it records comes out as 130.
bool WaitForProcessedSilence(const MicrophoneRecording& microphone) {
  const std::vector<std::uint8_t> processedSilence(64, 130);
  return WaitFor(
      [&] {
        const std::vector<std::uint8_t> recorded = microphone.bytes();
        return std::search(recorded.begin(), recorded.end(), processedSilence.begin(), processedSilence.end()) !=
               recorded.end();
      },
      15s);
}

// Feeds four seconds of a known signal into the program's input and matches
// what the microphone recorded against the chain with TwoEffects().
ChainOutputMatch FeedAndMatch(MicrophoneRecording& microphone, std::uint32_t seed) {
  ChainOutputMatch failed;
  // The signal starts only once the program records: a Start that takes
  // longer than the lead-in on a busy machine would miss its first blocks.
  if (!WaitForProcessedSilence(microphone)) {
    failed.failure = "the program's output did not reach the microphone before the signal";
    return failed;
  }
  const std::vector<std::uint8_t> signal = KnownSignal(std::size_t{4} * kSampleRate, seed);
  {
    SimplePlayback feed("pmic", WithLeadIn(signal, kSampleRate / 2));
    if (!WaitFor([&] { return feed.finished(); }, 20s) || !feed.ok()) {
      failed.failure = "the signal did not play into pmic";
      return failed;
    }
  }
  // The microphone records in real time: two more seconds of it hold the
  // end of the signal, which the program passes on within a few blocks.
  const std::size_t untilFed = microphone.bytes().size();
  if (!WaitFor([&] { return microphone.bytes().size() >= untilFed + std::size_t{2} * kSampleRate; }, 10s)) {
    failed.failure = "the microphone stopped delivering: " + microphone.log();
    return failed;
  }
  return MatchChainOutput(microphone.stop(), signal, std::vector<TEffectSettings>{TwoEffects()});
}

// Samples far enough from the middle to be heard.
std::size_t LoudSamples(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::size_t>(std::count_if(
      bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < kSinkSilence - 8 || b > kSinkSilence + 8; }));
}

// Every test leaves the server as it found it, even when it failed half way.
class VirtualMicTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& index : OurModules()) RunForOutput({"pactl", "unload-module", index});
  }
};

struct AudioCase {
  const char* name;
  std::vector<std::string> arguments;
  OurDevices devices;
  bool speakersHearIt;
};

void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicAudioTest : public VirtualMicTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(VirtualMicAudioTest, RecorderOnTheMicrophoneGetsTheChainOutput) {
  // pspk is the default sink: the speakers.
  const std::unique_ptr<SimpleRecording> speakers = RecordProgramOutput();
  ASSERT_TRUE(speakers);
  VirtualMic mic(GetParam().arguments);
  QuarvelWindow& program = mic.window();
  ASSERT_TRUE(program.shown()) << program.log();
  EXPECT_EQ(DevicesOnServer(), GetParam().devices);
  EXPECT_EQ(SourceDescription(kMicrophone), "Quarvel voice");
  MicrophoneRecording microphone;
  ASSERT_TRUE(microphone.delivering()) << microphone.log();

  ASSERT_TRUE(StartWithTwoEffects(program));
  const ChainOutputMatch match = FeedAndMatch(microphone, 7103);
  const std::vector<std::uint8_t> heard = speakers->stop();
  ASSERT_TRUE(match.matched) << match.failure << "; program said: " << program.log();
  std::printf(
      "%s: %zu blocks matched on %s from signal index %d, blocks that lost their head to lateness: %zu; loud samples "
      "on the "
      "speakers: %zu\n",
      GetParam().name, match.blocks, kMicrophone, match.phase, match.cut, LoudSamples(heard));
  if (GetParam().speakersHearIt) {
    EXPECT_GE(LoudSamples(heard), kSampleRate) << "the speakers did not get the voice";
  } else {
    EXPECT_EQ(LoudSamples(heard), 0u) << "the voice reached the speakers without --monitor";
  }

  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(Routes, VirtualMicAudioTest,
                         ::testing::Values(AudioCase{"MicrophoneOnly", {}, kMicrophoneDevices, false},
                                           AudioCase{"WithMonitor", {"--monitor"}, kMicrophoneAndMonitor, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the run ends: a signal to the window program or to the script.
struct EndCase {
  const char* name;
  bool toScript;  // else to the window program
  int signal;
  int exitCode;  // the script's
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicEndTest : public VirtualMicTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(VirtualMicEndTest, DevicesGoWhenTheProgramEnds) {
  VirtualMic mic({"--monitor"});
  ASSERT_TRUE(mic.window().shown()) << mic.window().log();
  ASSERT_EQ(DevicesOnServer(), kMicrophoneAndMonitor);
  const std::optional<pid_t> program = mic.program();
  ASSERT_TRUE(program.has_value());
  ASSERT_EQ(kill(GetParam().toScript ? mic.script().pid() : *program, GetParam().signal), 0);
  EXPECT_EQ(mic.script().waitForExit(15s), GetParam().exitCode) << mic.window().log();
  EXPECT_TRUE(WaitFor([] { return VisibleWindowsNamed(kWindowTitle).empty(); }, 5s));
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(Ends, VirtualMicEndTest,
                         ::testing::Values(EndCase{"ProgramKilled", false, SIGKILL, 128 + SIGKILL},
                                           EndCase{"ProgramAborted", false, SIGABRT, 128 + SIGABRT},
                                           EndCase{"ScriptTerminated", true, SIGTERM, 128 + SIGTERM},
                                           EndCase{"ScriptInterrupted", true, SIGINT, 128 + SIGTERM},
                                           EndCase{"ScriptHungUp", true, SIGHUP, 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the window's sound is stopped, nothing plays into the feed sink; the
// microphone still delivers its silence steadily, in pieces of about the
// size a recorder asks for. A recorder that asks only for the pieces' size,
// not for a latency, is the one an idle sink left to its own latency shows
// the fault to: PulseAudio's null sink renders in 2-second blocks then.
struct SteadyCase {
  const char* name;
  bool soundRanBefore;  // Start, then Stop; else never started
  bool askForLatency;
};

void PrintTo(const SteadyCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicSteadyTest : public VirtualMicTest, public ::testing::WithParamInterface<SteadyCase> {};

// The recorder's pieces, and the largest gap between two deliveries that
// counts as steady: measured at most 21 ms on PulseAudio and 25 ms on
// PipeWire (its quantum of 1024 frames, 23 ms, with the graph's jitter) for
// 20 ms pieces; room for a busy machine.
constexpr auto kPiece = 20ms;
constexpr auto kSteadyGap = 100ms;

TEST_P(VirtualMicSteadyTest, MicrophoneDeliversSteadilyWhileTheSoundIsStopped) {
  VirtualMic mic;
  QuarvelWindow& program = mic.window();
  ASSERT_TRUE(program.shown()) << program.log();
  const std::optional<pid_t> pid = mic.program();
  ASSERT_TRUE(pid.has_value());
  std::optional<ProcessStreams> streams;
  if (GetParam().soundRanBefore) {
    ASSERT_TRUE(program.click(Place::Start));
    ASSERT_TRUE(WaitFor([&] { return (streams = StreamsOfProcess(*pid)) && streams->total() == 2; }, 10s, 20ms))
        << program.log();
    ASSERT_TRUE(program.click(Place::Stop));
  }
  ASSERT_TRUE(WaitFor([&] { return (streams = StreamsOfProcess(*pid)) && streams->total() == 0; }, 10s, 20ms))
      << "the window's sound did not stop: " << program.log();

  const PieceRecording recording(kMicrophone, kPiece, GetParam().askForLatency);
  ASSERT_TRUE(WaitFor([&] { return !recording.arrivals().empty() || !recording.ok(); }, 10s) && recording.ok())
      << "the microphone delivered nothing";
  // From the first piece on, long enough for two 2-second blocks.
  const auto first = recording.arrivals().front();
  ASSERT_TRUE(WaitFor([&] { return recording.arrivals().back() - first >= 4s || !recording.ok(); }, 10s))
      << "the microphone stopped delivering";
  ASSERT_TRUE(recording.ok());
  const auto arrivals = recording.arrivals();
  const auto gap = LargestGap(arrivals);
  std::printf("%s: %zu deliveries in 4 s, the largest gap %lld ms\n", GetParam().name, arrivals.size(),
              static_cast<long long>(gap.count()));
  EXPECT_LE(gap, kSteadyGap);
  ReportBound(std::string("virtual_mic_") + GetParam().name + "_largest_gap_ms", static_cast<double>(gap.count()),
              static_cast<double>(kSteadyGap.count()));
  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

INSTANTIATE_TEST_SUITE_P(Recorders, VirtualMicSteadyTest,
                         ::testing::Values(SteadyCase{"NeverStartedPiecesOnly", false, false},
                                           SteadyCase{"NeverStartedWithLatency", false, true},
                                           SteadyCase{"StoppedPiecesOnly", true, false},
                                           SteadyCase{"StoppedWithLatency", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGKILL leaves the script no trap to run: its devices stay on the server,
// but what it started (the window program, and on PulseAudio the feed
// sink's clock) ends with it, so that nothing of it plays into the
// microphone of the next run.
TEST_F(VirtualMicTest, NextStartRemovesWhatAKilledRunLeft) {
  {
    VirtualMic killed({"--monitor"});
    ASSERT_TRUE(killed.window().shown()) << killed.window().log();
    ASSERT_TRUE(killed.program().has_value());
    const std::vector<pid_t> started = ChildrenOf(killed.script().pid());
    killed.script().kill();
    for (const pid_t child : started) {
      const std::string name = ProgramName(child);
      const bool ended = WaitFor([&] { return !Running(child); }, 5s);
      if (!ended) kill(child, SIGKILL);
      EXPECT_TRUE(ended) << name << " ran on after its script was killed";
    }
    ASSERT_TRUE(WaitFor([] { return VisibleWindowsNamed(kWindowTitle).empty(); }, 5s));
  }
  ASSERT_EQ(DevicesOnServer(), kMicrophoneAndMonitor);

  VirtualMic next;
  ASSERT_TRUE(next.window().shown()) << next.window().log();
  EXPECT_EQ(DevicesOnServer(), kMicrophoneDevices);
  EXPECT_THAT(next.window().log(), HasSubstr("removed the microphone that an earlier run left behind"));
  EXPECT_EQ(next.window().closeAndAnswerYes(), 0) << next.window().log();
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

// A pactl for the script that answers the first move of a stream as done
// without making it, as PipeWire at times does when the client goes at once
// after the answer. It leaves a mark beside itself once it has dropped one.
class MoveDroppingPactl {
 public:
  MoveDroppingPactl() {
    const std::optional<std::string> real = RunForOutput({"sh", "-c", "command -v pactl"});
    if (!real || real->empty()) return;
    std::ofstream(path()) << "#!/bin/sh\n"
                          << R"(if [ "$1" = move-sink-input ] && mkdir ")" << mark()
                          << R"(" 2>/dev/null; then exit 0; fi)"
                          << "\nexec " << real->substr(0, real->find('\n')) << R"( "$@")"
                          << "\n";
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
    made_ = true;
  }
  // False when there is no pactl to pass the other requests on to.
  bool made() const { return made_; }
  // The script's environment: this pactl first on PATH.
  std::map<std::string, std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", folder_.path() + ":" + (path ? path : "/usr/bin:/bin")}};
  }
  bool dropped() const { return std::filesystem::exists(mark()); }

 private:
  std::string path() const { return folder_.path() + "/pactl"; }
  std::string mark() const { return folder_.path() + "/dropped-a-move"; }
  TemporaryFolder folder_;
  bool made_ = false;
};

// After a restart, with every move the server answers made, or with the
// first one dropped.
class VirtualMicRestartTest : public VirtualMicTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VirtualMicRestartTest, RestartedServerGetsTheMicrophoneAgain) {
  const bool firstMoveDropped = GetParam();
  const MoveDroppingPactl pactl;
  ASSERT_TRUE(pactl.made());
  VirtualMic mic({}, firstMoveDropped ? pactl.environment() : std::map<std::string, std::string>{});
  QuarvelWindow& program = mic.window();
  ASSERT_TRUE(program.shown()) << program.log();
  ASSERT_TRUE(StartWithTwoEffects(program));
  {
    MicrophoneRecording before;
    ASSERT_TRUE(before.delivering()) << before.log();
    ASSERT_TRUE(WaitForProcessedSilence(before)) << "audio did not run before the restart: " << program.log();
  }
  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    ASSERT_TRUE(away.back());
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        return program.log().find(
                   "quarvel-virtual-mic: the sound server started again; made \"Quarvel voice\" again\n") !=
               std::string::npos;
      },
      15s))
      << program.log();
  // A server that refuses a stream whose sink is missing (PulseAudio) has
  // the program connect again into the new feed sink: nothing is moved.
  if (firstMoveDropped && !pactl.dropped()) GTEST_SKIP() << "the server needed no move of the program's streams";
  EXPECT_EQ(DevicesOnServer(), kMicrophoneDevices);
  MicrophoneRecording microphone;
  ASSERT_TRUE(microphone.delivering()) << microphone.log();
  const ChainOutputMatch match = FeedAndMatch(microphone, 7104);
  EXPECT_TRUE(match.matched) << match.failure << "; program said: " << program.log();
  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(Moves, VirtualMicRestartTest, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "FirstMoveDropped" : "EveryMoveMade");
});

// A second start: after the first has its window, or at the same moment.
class VirtualMicSecondStartTest : public VirtualMicTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VirtualMicSecondStartTest, MakesNoSecondMicrophone) {
  const bool afterTheWindow = GetParam();
  const auto first = std::make_unique<ScriptProcess>(Command({}), std::map<std::string, std::string>{},
                                                     TestOutputPath("first-start.log"));
  if (afterTheWindow) {
    ASSERT_TRUE(WaitForWindowNamed(kWindowTitle, 20s)) << first->standardError();
  }
  const auto second = std::make_unique<ScriptProcess>(Command({}), std::map<std::string, std::string>{},
                                                      TestOutputPath("second-start.log"));
  ChildProcess* refused = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!first->running()) refused = first.get();
        if (!second->running()) refused = second.get();
        return refused != nullptr;
      },
      20s));
  ChildProcess* running = refused == first.get() ? second.get() : first.get();
  if (afterTheWindow) {
    EXPECT_EQ(refused, second.get());
  }
  EXPECT_EQ(refused->waitForExit(1s), 2);
  EXPECT_TRUE(IsOneLine(refused->standardError())) << refused->standardError();
  EXPECT_THAT(refused->standardError(), HasSubstr("\"Quarvel voice\" is already there"));

  ASSERT_TRUE(WaitForWindowNamed(kWindowTitle, 20s)) << running->standardError();
  EXPECT_EQ(DevicesOnServer(), kMicrophoneDevices);
  KillProgramOf(*running);
  EXPECT_EQ(running->waitForExit(15s), 128 + SIGKILL);
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(Timing, VirtualMicSecondStartTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "AfterTheWindow" : "AtOnce"); });

// A device that someone else made under one of our names, or with the
// microphone's description.
struct ForeignCase {
  const char* name;
  std::vector<std::string> module;
  const char* deviceName;
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicForeignTest : public VirtualMicTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(VirtualMicForeignTest, ForeignDeviceIsLeftAlone) {
  std::vector<std::string> load{"pactl", "load-module"};
  load.insert(load.end(), GetParam().module.begin(), GetParam().module.end());
  const std::optional<std::string> loaded = RunForOutput(load);
  ASSERT_TRUE(loaded.has_value());
  const std::string index = loaded->substr(0, loaded->find('\n'));
  struct Unload {
    std::string index;
    ~Unload() { RunForOutput({"pactl", "unload-module", index}); }
  } unload{index};

  ScriptProcess mic(Command({}), {}, TestOutputPath("foreign-device.log"));
  EXPECT_EQ(mic.waitForExit(20s), 2);
  const std::string error = mic.standardError();
  EXPECT_TRUE(IsOneLine(error)) << error;
  EXPECT_THAT(error, HasSubstr(std::string("device '") + GetParam().deviceName + "'"));
  EXPECT_THAT(error, HasSubstr("did not make; leaving it alone"));
  EXPECT_TRUE(ModuleLoaded(index));
  EXPECT_TRUE(OurModules().empty());
  EXPECT_TRUE(VisibleWindowsNamed(kWindowTitle).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, VirtualMicForeignTest,
    ::testing::Values(ForeignCase{"SourceOfTheSameName",
                                  {"module-remap-source", "source_name=quarvel_voice", "master=pmic.monitor"},
                                  kMicrophone},
                      ForeignCase{"SinkOfTheFeedName", {"module-null-sink", "sink_name=quarvel_voice_feed"}, kFeedSink},
                      ForeignCase{"DeviceOfTheSameDescription",
                                  {"module-null-sink", "sink_name=someone_elses_voice",
                                   "sink_properties='device.description=\"Quarvel voice\"'"},
                                  "someone_elses_voice"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Server { None, Silent };

class VirtualMicNoServerTest : public VirtualMicTest, public ::testing::WithParamInterface<Server> {};

TEST_P(VirtualMicNoServerTest, SaysSoAndEnds) {
  const TemporaryFolder folder;
  const std::string socketPath = folder.path() + "/native";
  std::unique_ptr<SilentServer> silent;
  if (GetParam() == Server::Silent) {
    silent = std::make_unique<SilentServer>(socketPath);
    ASSERT_TRUE(silent->listening());
  }
  ScriptProcess mic(Command({}), {{"PULSE_SERVER", "unix:" + socketPath}}, TestOutputPath("no-server.log"));
  EXPECT_EQ(mic.waitForExit(20s), 2);
  const std::string error = mic.standardError();
  EXPECT_TRUE(IsOneLine(error)) << error;
  EXPECT_THAT(error, StartsWith("quarvel-virtual-mic: no sound server to make the microphone on: "));
  EXPECT_TRUE(VisibleWindowsNamed(kWindowTitle).empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, VirtualMicNoServerTest, ::testing::Values(Server::None, Server::Silent),
                         [](const auto& info) { return std::string(info.param == Server::None ? "None" : "Silent"); });

// A desktop without a usable X display: the script says so before it asks
// the sound server anything (the server here is one that never answers, and
// notes whether anyone tried it).
struct NoDisplayCase {
  const char* name;
  const char* display;  // empty: DISPLAY is not set
  std::string error;    // all of standard error
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicNoDisplayTest : public VirtualMicTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(VirtualMicNoDisplayTest, SaysSoBeforeTouchingTheServer) {
  const TemporaryFolder folder;
  const std::string socketPath = folder.path() + "/native";
  const SilentServer silent(socketPath);
  ASSERT_TRUE(silent.listening());
  ScriptProcess mic(Command({}), {{"PULSE_SERVER", "unix:" + socketPath}, {"DISPLAY", GetParam().display}},
                    TestOutputPath("no-display.log"));
  EXPECT_EQ(mic.waitForExit(10s), 2);
  EXPECT_EQ(mic.standardError(), GetParam().error);
  EXPECT_FALSE(silent.connectedTo()) << "the script asked the sound server before it looked at the display";
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, VirtualMicNoDisplayTest,
    ::testing::Values(
        NoDisplayCase{"NotSet", "",
                      "quarvel-virtual-mic: no X display (DISPLAY is not set); start it from a desktop session\n"},
        NoDisplayCase{"Unreachable", ":9999",
                      "quarvel-virtual-mic: no X display (cannot open DISPLAY=:9999); start it from a desktop "
                      "session\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;       // standard output begins with it
  std::string errorInLine;  // the one line on standard error holds it; empty: no error
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class VirtualMicCommandLineTest : public VirtualMicTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(VirtualMicCommandLineTest, AnswersWithoutStarting) {
  ScriptProcess mic(Command(GetParam().arguments), {}, TestOutputPath("command-line.log"));
  EXPECT_EQ(mic.waitForExit(10s), GetParam().exitCode);
  EXPECT_THAT(mic.standardOutput(), StartsWith(GetParam().output));
  if (GetParam().errorInLine.empty()) {
    EXPECT_EQ(mic.standardError(), "");
  } else {
    EXPECT_TRUE(IsOneLine(mic.standardError())) << mic.standardError();
    EXPECT_THAT(mic.standardError(), HasSubstr(GetParam().errorInLine));
  }
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, VirtualMicCommandLineTest,
    ::testing::Values(CommandLineCase{"Help", {"--help"}, 0, "Usage: quarvel-virtual-mic [--monitor]\n", ""},
                      CommandLineCase{"Version",
                                      {"--version"},
                                      0,
                                      std::string("quarvel-virtual-mic ") + QUARVEL_VERSION +
                                          "\nCopyright 2026 the Quarvel Audio DSP developers\nLicense GPL-3.0-or-later "
                                          "<https://www.gnu.org/licenses/gpl-3.0.html>\n",
                                      ""},
                      CommandLineCase{"UnknownOption", {"--loud"}, 2, "", "unknown argument '--loud' (see --help)"},
                      CommandLineCase{
                          "UnknownOptionAfterAGoodOne", {"--monitor", "now"}, 2, "", "unknown argument 'now'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualMicTest, WithoutTheWindowProgramNothingIsMade) {
  // The script alone, in a folder without quarvel, with a PATH that holds
  // only the two tools it needs before it looks for quarvel (a quarvel
  // installed on this machine is not to be found either).
  const TemporaryFolder folder;
  const std::string alone = folder.path() + "/quarvel-virtual-mic";
  std::filesystem::copy_file(QUARVEL_VIRTUAL_MIC, alone);
  const std::string tools = folder.path() + "/tools";
  std::filesystem::create_directory(tools);
  for (const char* tool : {"dirname", "readlink"})
    std::filesystem::create_symlink(std::string("/usr/bin/") + tool, tools + "/" + tool);
  ScriptProcess mic({alone}, {{"PATH", tools}}, TestOutputPath("no-program.log"));
  EXPECT_EQ(mic.waitForExit(10s), 2);
  EXPECT_TRUE(IsOneLine(mic.standardError())) << mic.standardError();
  EXPECT_THAT(mic.standardError(), HasSubstr("cannot find the program quarvel"));
  EXPECT_EQ(DevicesOnServer(), kNothing);
}

}  // namespace
