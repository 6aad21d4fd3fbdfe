// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-render stopped while it renders: SIGINT (Ctrl-C), SIGTERM and
// SIGHUP remove the temporary file the output was being written to, leave
// an earlier OUTPUT as it was, and end the program by that signal. The real
// program renders input that never ends: raw bytes on a standard input that
// stays open, or a WAV file coming through a FIFO, so that it is always
// mid-rendering when the signal comes.

#include "tools/render/run_program.h"
#include "tools/render/test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto PatienceForTheProgram = std::chrono::seconds(20);

std::string AsText(const TBytes& bytes) { return {bytes.begin(), bytes.end()}; }
TBytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

TBytes Samples(std::size_t count) {
  TBytes samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>(i * 37 % 251);
  return samples;
}

// The head of an 8-bit mono 44100 Hz WAV file whose data chunk claims far
// more samples than will ever come.
TBytes EndlessWavHead() {
  TBytes head = RiffFile({FormatChunk({})}, "WAVE", 0x7FFFFFF0);
  PutText(head, "data");
  PutLittleEndian(head, 0x7FFFFFC0, 4);
  return head;
}

// The writing end of a FIFO, opened once the program has opened it to read.
class TFifoWriter {
 public:
  explicit TFifoWriter(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + PatienceForTheProgram;
    while ((descriptor_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (descriptor_ >= 0) fcntl(descriptor_, F_SETFL, 0);  // blocking writes from here on
  }
  ~TFifoWriter() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  TFifoWriter(const TFifoWriter&) = delete;
  TFifoWriter& operator=(const TFifoWriter&) = delete;

  bool Opened() const { return descriptor_ >= 0; }
  bool Write(const TBytes& bytes) const {
    return write(descriptor_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int descriptor_ = -1;
};

class RenderInterruptTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::vector<std::string> Files() const { return FilesIn(folder_.Root()); }

  // The names of the temporary files beside OUTPUT.
  std::vector<std::string> TemporaryFiles(const std::string& output) const {
    std::vector<std::string> found;
    for (const std::string& name : Files())
      if (name.starts_with("." + output + ".")) found.push_back(name);
    return found;
  }

  // Waits for the program to have made its temporary file beside OUTPUT,
  // where `earlier` ones were before it started.
  bool WaitForTemporaryFile(const std::string& output, std::size_t earlier = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + PatienceForTheProgram;
    while (TemporaryFiles(output).size() <= earlier) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A raw rendering from the standard input, which stays open, to OUTPUT,
  // once its temporary file is there.
  std::unique_ptr<TRunningProgram> RawRenderingUnderWay(const std::string& output,
                                                        const std::vector<int>& ignored = {}) const {
    const std::size_t earlier = TemporaryFiles(output).size();
    auto program = std::make_unique<TRunningProgram>(QUARVEL_RENDER_PROGRAM,
                                                     std::vector<std::string>{"--raw", "-", Path(output)}, ignored);
    program->WriteInput(AsText(Samples(10000)));
    if (!WaitForTemporaryFile(output, earlier)) ADD_FAILURE() << "no temporary file for " << output << " came";
    return program;
  }

  TScratchFolder folder_;
};

struct TInterruptCase {
  int Signal;
  bool SoundFile;      // a WAV file through a FIFO; otherwise raw bytes on standard input
  bool EarlierOutput;  // OUTPUT exists before, and must stay as it was
};

std::ostream& operator<<(std::ostream& out, const TInterruptCase& interrupt) {
  return out << strsignal(interrupt.Signal) << (interrupt.SoundFile ? ", WAV through a FIFO" : ", raw on stdin")
             << (interrupt.EarlierOutput ? ", over an earlier OUTPUT" : "");
}

class RenderSignalTest : public RenderInterruptTest, public ::testing::WithParamInterface<TInterruptCase> {};

TEST_P(RenderSignalTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
  const TInterruptCase& interrupt = GetParam();
  const std::string input = interrupt.SoundFile ? "in.wav" : "-";
  const std::string output = interrupt.SoundFile ? "out.wav" : "out.raw";
  if (interrupt.SoundFile) {
    ASSERT_EQ(mkfifo(Path(input).c_str(), 0600), 0) << std::strerror(errno);
  }
  if (interrupt.EarlierOutput) WriteBytes(Path(output), AsBytes("earlier output"));
  const std::vector<std::string> before = Files();

  std::vector<std::string> arguments{interrupt.SoundFile ? Path(input) : "-", Path(output)};
  if (!interrupt.SoundFile) arguments.insert(arguments.begin(), "--raw");
  TRunningProgram program(QUARVEL_RENDER_PROGRAM, arguments);
  std::optional<TFifoWriter> fifo;
  if (interrupt.SoundFile) {
    fifo.emplace(Path(input));
    ASSERT_TRUE(fifo->Opened()) << "the program did not open the FIFO";
    TBytes bytes = EndlessWavHead();
    const TBytes samples = Samples(10000);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    ASSERT_TRUE(fifo->Write(bytes));
  } else {
    program.WriteInput(AsText(Samples(10000)));
  }
  ASSERT_TRUE(WaitForTemporaryFile(output)) << "the program made no temporary file";

  program.SendSignal(interrupt.Signal);
  const TProgramResult result = program.Wait();
  EXPECT_EQ(result.Signal, interrupt.Signal) << "exit code " << result.ExitCode << ", stderr: " << result.Err;
  EXPECT_EQ(Files(), before);
  if (interrupt.EarlierOutput) {
    EXPECT_EQ(ReadBytes(Path(output)), AsBytes("earlier output"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignalTest,
                         ::testing::Values(TInterruptCase{SIGINT, false, false}, TInterruptCase{SIGTERM, false, true},
                                           TInterruptCase{SIGHUP, false, false}, TInterruptCase{SIGINT, true, true},
                                           TInterruptCase{SIGTERM, true, false}, TInterruptCase{SIGHUP, true, true}));

TEST_F(RenderInterruptTest, TheLeftoverOfAKilledRunIsNeverTakenForOutput) {
  // SIGKILL cannot be caught: its temporary file stays.
  const auto killed = RawRenderingUnderWay("out.raw");
  killed->SendSignal(SIGKILL);
  EXPECT_EQ(killed->Wait().Signal, SIGKILL);
  const std::vector<std::string> leftovers = TemporaryFiles("out.raw");
  ASSERT_EQ(leftovers.size(), 1u);
  const TBytes leftover = ReadBytes(Path(leftovers[0]));

  // A later run writes a temporary file of its own, and its SIGTERM removes
  // only that one.
  const auto stopped = RawRenderingUnderWay("out.raw");
  EXPECT_EQ(TemporaryFiles("out.raw").size(), 2u);
  stopped->SendSignal(SIGTERM);
  EXPECT_EQ(stopped->Wait().Signal, SIGTERM);
  EXPECT_EQ(TemporaryFiles("out.raw"), leftovers);

  // A run to the end writes OUTPUT whole and leaves the leftover as it was.
  const TBytes input = Samples(5000);
  const TProgramResult finished = RunProgram(QUARVEL_RENDER_PROGRAM, {"--raw", "-", Path("out.raw")}, AsText(input));
  ASSERT_EQ(finished.ExitCode, 0) << finished.Err;
  EXPECT_EQ(ReadBytes(Path("out.raw")), input);
  EXPECT_EQ(TemporaryFiles("out.raw"), leftovers);
  EXPECT_EQ(ReadBytes(Path(leftovers[0])), leftover);
}

TEST_F(RenderInterruptTest, AHangupIgnoredFromTheStartStaysIgnored) {
  // As under nohup: the rendering goes on through SIGHUP and ends whole.
  const auto program = RawRenderingUnderWay("out.raw", {SIGHUP});
  program->SendSignal(SIGHUP);
  const TBytes rest = Samples(3000);
  program->WriteInput(AsText(rest));
  program->CloseInput();
  const TProgramResult result = program->Wait();
  EXPECT_EQ(result.Signal, 0);
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  TBytes expected = Samples(10000);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(ReadBytes(Path("out.raw")), expected);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.raw"});
}

}  // namespace
