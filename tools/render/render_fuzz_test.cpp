// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-render on bad input: a corpus of broken, odd and non-audio files
// made here, and a fuzz loop of mutated WAV headers. Every input must end in
// one of two ways: a one-line message naming the input with exit code 2 and no
// file left behind (neither the output nor its temporary), or exit code 0 with
// an output that holds exactly what libsndfile reads from the input (its
// channels mixed to their mean), or at another rate as many samples as the
// conversion to 44100 Hz makes of it. Never a crash, a hang or a partial
// output.
//
// QUARVEL_FUZZ_SEED=<number> replays the fuzz loops with another seed; a
// failure names the seed and the case.

#include "dsp/chain.h"
#include "tools/render/mono_conversion.h"
#include "tools/render/render_blocks.h"
#include "tools/render/render_error.h"
#include "tools/render/run_program.h"
#include "tools/render/sample_stream.h"
#include "tools/render/sound_file_stream.h"
#include "tools/render/test_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t DefaultFuzzSeed = 20261222;

std::uint64_t FuzzSeed() {
  const char* text = std::getenv("QUARVEL_FUZZ_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : DefaultFuzzSeed;
}

// ---------------------------------------------------------------------------
// WAV files to start from.

// The extension of a WAVE_FORMAT_EXTENSIBLE (0xFFFE) format chunk: valid bits,
// channel mask, and the sub-format, here PCM.
TBytes ExtensibleExtension(std::uint16_t validBits) {
  TBytes extension;
  PutLittleEndian(extension, validBits, 2);
  PutLittleEndian(extension, 0x4, 4);  // front centre
  const TBytes pcm{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  extension.insert(extension.end(), pcm.begin(), pcm.end());
  return extension;
}

TBytes Ramp(std::size_t count) {
  TBytes samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return samples;
}

TBytes Pcm16Samples(std::size_t count) {
  TBytes bytes;
  for (std::size_t i = 0; i < count; ++i) PutLittleEndian(bytes, static_cast<std::uint16_t>(i * 613), 2);
  return bytes;
}

TBytes Float32Samples(std::size_t count) {
  TBytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    const float value = static_cast<float>(i % 200) / 100.0f - 1.0f;
    std::uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    PutLittleEndian(bytes, word, 4);
  }
  return bytes;
}

TBytes Head(const TBytes& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

// ---------------------------------------------------------------------------
// Files and what libsndfile makes of them.

struct TSoundFileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using TSoundFile = std::unique_ptr<SNDFILE, TSoundFileCloser>;

// What libsndfile reads from an input, and so what the renderer must make of
// it with every effect off.
struct TLibsndfileView {
  int Channels = 0;
  int Rate = 0;
  std::size_t Frames = 0;
  // At 44100 Hz, the output's samples: the mean of each frame's channels,
  // each limited to full scale with NaN as 0, rounded to 8 bits.
  TBytes Mixed;
};

double LimitedToFullScale(double sample) { return std::isnan(sample) ? 0.0 : std::clamp(sample, -1.0, 1.0); }

// Nothing when libsndfile cannot open the input or fails while reading it.
std::optional<TLibsndfileView> WhatLibsndfileReads(const fs::path& path) {
  SF_INFO info{};
  const TSoundFile file(sf_open(path.c_str(), SFM_READ, &info));
  if (file == nullptr) return std::nullopt;
  TLibsndfileView view{.Channels = info.channels, .Rate = info.samplerate};
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<double> chunk(BlockSize * channels);
  for (;;) {
    const sf_count_t count = sf_readf_double(file.get(), chunk.data(), BlockSize);
    if (count < BlockSize && sf_error(file.get()) != SF_ERR_NO_ERROR) return std::nullopt;
    if (count <= 0) break;
    view.Frames += static_cast<std::size_t>(count);
    for (std::size_t frame = 0; view.Rate == RenderSampleRate && frame < static_cast<std::size_t>(count); ++frame) {
      double sum = 0.0;
      for (std::size_t channel = 0; channel < channels; ++channel)
        sum += LimitedToFullScale(chunk[frame * channels + channel]);
      view.Mixed.push_back(ToUnsigned8(sum / info.channels));
    }
    if (count < BlockSize) break;
  }
  return view;
}

// How many samples at 44100 Hz the rate conversion makes of this many frames:
// frames * 44100 / rate, rounded, an exact half up.
std::size_t ConvertedLength(std::size_t frames, int rate) {
  const auto from = static_cast<std::uint64_t>(rate);
  const std::uint64_t to = RenderSampleRate;
  return static_cast<std::size_t>((2 * frames * to + from) / (2 * from));
}

// An output file as the renderer must write it: 8-bit unsigned PCM WAV, mono,
// 44100 Hz. Gives its samples, or nothing (with a failure) when it is not one.
std::optional<TBytes> SamplesOfOutput(const fs::path& path) {
  const TSoundFileContents contents = ReadSoundFile(path);
  if (contents.Info.format == 0) return std::nullopt;
  EXPECT_EQ(contents.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(contents.Info.channels, 1);
  EXPECT_EQ(contents.Info.samplerate, RenderSampleRate);
  return contents.Samples;
}

// ---------------------------------------------------------------------------
// Running the renderer.

// How one rendering ended, whichever way it was run.
struct TRunEnd {
  bool Rendered = false;  // exit code 0, or no exception
  // Without its line end: the message of a rendering that failed, or the
  // line of one that converted its input ("stereo 48000 Hz -> mono 44100 Hz").
  std::string Message;
  // Of a rendering whose input held less than its header gives: "in.wav:
  // ends after 0.02 s of the 0.07 s its header gives".
  std::string Shortfall = {};
};

constexpr std::string_view ShortfallEnd = "; rendered what it holds";

// The program itself, bounded by a timeout: a hang ends as exit code 124 of
// timeout(1), a crash as 128 + the signal.
std::optional<TRunEnd> RunTheProgram(const std::vector<std::string>& arguments) {
  constexpr const char* runTimeLimit = "30";  // seconds, generous for the sanitizer build
  std::vector<std::string> withLimit{"--kill-after=5", runTimeLimit, QUARVEL_RENDER_PROGRAM};
  withLimit.insert(withLimit.end(), arguments.begin(), arguments.end());
  const TProgramResult result = RunProgram("/usr/bin/timeout", withLimit);
  EXPECT_EQ(result.Out, "");
  if (result.ExitCode != 0 && result.ExitCode != 2) {
    ADD_FAILURE() << "exit code " << result.ExitCode << (result.ExitCode == 124 ? " (hung)" : "")
                  << ", stderr: " << result.Err;
    return std::nullopt;
  }
  TRunEnd end{.Rendered = result.ExitCode == 0};
  EXPECT_TRUE(result.Err.empty() || result.Err.ends_with("\n")) << result.Err;
  const std::string prefix = "quarvel-render: ";
  std::istringstream lines(result.Err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with(prefix)) << result.Err;
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    const bool shortfall = end.Rendered && line.ends_with(ShortfallEnd);
    std::string& kept = shortfall ? end.Shortfall : end.Message;
    EXPECT_EQ(kept, "") << "more than one such line: " << result.Err;
    kept = shortfall ? line.substr(0, line.size() - ShortfallEnd.size()) : line;
  }
  return end;
}

// The reading and writing code that the program links, called as its main()
// calls it, with every effect off.
std::optional<TRunEnd> RenderLinkedIn(const fs::path& input, const fs::path& output) {
  try {
    const auto source = OpenSampleSource(input.string(), false);
    const auto sink = OpenSampleSink(output.string(), false, TOutputFormat::Wav);
    RenderBlocks(*source, *sink, TEffectSettings{});
    sink->Finish();
    return TRunEnd{true, source->Conversion(), source->Shortfall()};
  } catch (const TRenderError& problem) {
    return TRunEnd{false, problem.what()};
  } catch (const std::exception& problem) {
    ADD_FAILURE() << "not a clear message: " << problem.what();
  }
  return std::nullopt;
}

// Ends the test program when one case runs past its bound, naming the case:
// a hang inside the linked-in code would otherwise stall the suite silently.
class THangGuard {
 public:
  explicit THangGuard(std::chrono::seconds bound) : bound_(bound), thread_([this] { Watch(); }) {}
  ~THangGuard() {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

  void Begin(std::string label) {
    const std::lock_guard lock(mutex_);
    label_ = std::move(label);
    deadline_ = std::chrono::steady_clock::now() + bound_;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      wake_.wait_until(lock, deadline_);
      if (!finished_ && std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "render fuzz: %s ran longer than %lld s\n", label_.c_str(),
                     static_cast<long long>(bound_.count()));
        std::abort();
      }
    }
  }

  std::chrono::seconds bound_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string label_ = "setup";
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + bound_;
  bool finished_ = false;
  std::thread thread_;
};

class RenderBadInput : public ::testing::Test {
 public:
  void SetUp() override { fs::create_directory(OutputFolder()); }

  fs::path InputPath() const { return folder_.Root() / "in.wav"; }
  // The output goes to a folder of its own, so that a temporary file left
  // behind shows as a name in it.
  fs::path OutputFolder() const { return folder_.Root() / "out"; }
  fs::path OutputPath() const { return OutputFolder() / "rendered.wav"; }

  // A failed rendering: a one-line message that names the input, and the
  // output folder as it was, empty.
  void ExpectRejected(const TRunEnd& end, const std::string& named = {}) const {
    EXPECT_FALSE(end.Rendered);
    EXPECT_EQ(end.Message.find('\n'), std::string::npos) << end.Message;
    EXPECT_NE(end.Message.find("INPUT '" + InputPath().string() + "'"), std::string::npos) << end.Message;
    EXPECT_NE(end.Message.find(named), std::string::npos) << end.Message;
    EXPECT_EQ(FilesIn(OutputFolder()), std::vector<std::string>{});
  }

  // A finished rendering: the output alone in its folder, holding exactly
  // these samples, and the line about the conversion (none: empty).
  void ExpectRendered(const TRunEnd& end, const TBytes& samples, const std::string& conversion = {}) const {
    if (const std::optional<TBytes> output = ExpectOutput(end, conversion)) EXPECT_EQ(*output, samples);
  }

  // A finished rendering through the rate conversion: this many samples.
  void ExpectConverted(const TRunEnd& end, std::size_t count, const std::string& conversion) const {
    if (const std::optional<TBytes> output = ExpectOutput(end, conversion)) EXPECT_EQ(output->size(), count);
  }

  // What the renderer says of an input at 44100 Hz that holds `held` of the
  // `declared` frames its header gives.
  std::string ShortfallOf(std::size_t held, std::size_t declared) const {
    return InputPath().string() + ": ends after " + SecondsText(held, RenderSampleRate) + " s of the " +
           SecondsText(declared, RenderSampleRate) + " s its header gives";
  }

  // A line about what the input lacks, where one came, tells the frames
  // libsndfile read and a longer length from the header.
  void ExpectShortfallTellsWhatItHeld(const TRunEnd& end, const TLibsndfileView& view) const {
    if (end.Shortfall.empty()) return;
    const std::string held = SecondsText(view.Frames, view.Rate);
    const std::string start = InputPath().string() + ": ends after " + held + " s of the ";
    const std::string finish = " s its header gives";
    ASSERT_TRUE(end.Shortfall.starts_with(start) && end.Shortfall.ends_with(finish)) << end.Shortfall;
    const std::string declared =
        end.Shortfall.substr(start.size(), end.Shortfall.size() - start.size() - finish.size());
    EXPECT_GE(std::stod(declared), std::stod(held)) << end.Shortfall;
  }

  // A rendering agrees with libsndfile: it renders what libsndfile reads,
  // fails on what libsndfile cannot read, and on a rate it does not convert.
  void ExpectAgreesWithLibsndfile(const TRunEnd& end) const {
    const std::optional<TLibsndfileView> view = WhatLibsndfileReads(InputPath());
    if (!view) return ExpectRejected(end);
    const std::string conversion = DescribeConversion(view->Channels, view->Rate);
    if (view->Rate < LowestInputRate || view->Rate > HighestInputRate)
      return ExpectRejected(end, "is at " + std::to_string(view->Rate) + " Hz; the renderer converts from");
    ExpectShortfallTellsWhatItHeld(end, *view);
    if (view->Rate == RenderSampleRate) return ExpectRendered(end, view->Mixed, conversion);
    ExpectConverted(end, ConvertedLength(view->Frames, view->Rate), conversion);
  }

  void ClearOutputFolder() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(OutputFolder())) fs::remove_all(entry.path());
  }

  // Keeps a failing case's input beside the test's temporary folder, for replay.
  std::string KeepFailingInput(const std::string& name) const {
    const fs::path kept = fs::path(::testing::TempDir()) / name;
    fs::copy_file(InputPath(), kept, fs::copy_options::overwrite_existing);
    return kept.string();
  }

 private:
  // The output of a finished rendering, alone in its folder; nothing (with
  // a failure) when the rendering failed.
  std::optional<TBytes> ExpectOutput(const TRunEnd& end, const std::string& conversion) const {
    EXPECT_TRUE(end.Rendered) << end.Message;
    if (!end.Rendered) return std::nullopt;
    EXPECT_EQ(end.Message, conversion);
    EXPECT_EQ(FilesIn(OutputFolder()), std::vector<std::string>{OutputPath().filename().string()});
    return SamplesOfOutput(OutputPath());
  }

  TScratchFolder folder_;
};

// ---------------------------------------------------------------------------
// The corpus: each case with the outcome it must have.

// The outcome a corpus file must have: rendered to exactly these samples,
// rendered through the rate conversion to this many, or rejected with a
// message holding `Named`; a rendering that converted prints `Conversion`,
// and one of an input at 44100 Hz that holds fewer frames than its header
// gives says so (held, declared).
struct TOutcome {
  std::optional<TBytes> Samples;
  std::optional<std::size_t> ConvertedCount;
  std::string Named;
  std::string Conversion;
  std::optional<std::pair<std::size_t, std::size_t>> HeldOfDeclared = {};
};

TOutcome Rendered(TBytes samples, std::string conversion = {}) {
  return {.Samples = std::move(samples), .Conversion = std::move(conversion)};
}
TOutcome RenderedShort(TBytes samples, std::size_t declared) {
  const std::size_t held = samples.size();
  return {.Samples = std::move(samples), .HeldOfDeclared = std::pair{held, declared}};
}
TOutcome Converted(std::size_t count, std::string conversion) {
  return {.ConvertedCount = count, .Conversion = std::move(conversion)};
}
TOutcome Rejected(std::string named = {}) { return {.Named = std::move(named)}; }

struct TCorpusCase {
  std::string Name;
  TBytes Input;
  TOutcome Outcome;
};

// The 8-bit mean of each pair of 8-bit samples.
TBytes MeansOfPairs(const TBytes& samples) {
  TBytes means;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
    means.push_back(ToUnsigned8((samples[i] - 128 + samples[i + 1] - 128) / 256.0));
  return means;
}

std::vector<TCorpusCase> Corpus() {
  const TBytes ramp = Ramp(3000);
  const TBytes valid = WavFile(ramp);
  constexpr std::size_t header = 44;  // of `valid`: RIFF, fmt and data chunk heads
  const std::string unreadable = "is not a sound file libsndfile reads";
  const TBytes bigJunk(1 << 20, 0x5A);
  TBytes pcm16Expected;
  for (std::size_t i = 0; i < 500; ++i)  // x / 32768 * 128, rounded half to even
    pcm16Expected.push_back(ToUnsigned8(static_cast<std::int16_t>(i * 613) / 32768.0));
  TBytes textBytes;
  PutText(textBytes, "This is a plain text file, not a recording.\n");
  TBytes pngBytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  pngBytes.resize(200, 0);
  // An MPEG audio frame head and nothing after it: libsndfile hands this to
  // its MPEG decoder, which has notes of its own to print.
  TBytes mpegHead{0xFF, 0xFB, 0x90, 0x64};
  mpegHead.resize(2004, 0);

  return {
      // Empty and cut short.
      {"empty file", {}, Rejected(unreadable)},
      {"only the RIFF mark", Head(valid, 4), Rejected(unreadable)},
      {"cut inside the RIFF head", Head(valid, 10), Rejected(unreadable)},
      {"cut after the form type", Head(valid, 12), Rejected(unreadable)},
      {"cut inside the format chunk", Head(valid, 28), Rejected(unreadable)},
      {"cut before the data chunk", Head(valid, 36), Rejected(unreadable)},
      {"cut inside the data chunk head", Head(valid, 40), Rejected(unreadable)},
      {"cut right after the header", Head(valid, header), RenderedShort(TBytes{}, 3000)},
      {"cut inside the samples", Head(valid, header + 1000), RenderedShort(Head(ramp, 1000), 3000)},
      {"cut one sample short of a block", Head(valid, header + 2047), RenderedShort(Head(ramp, 2047), 3000)},
      // Sizes that lie.
      {"data size beyond the file", RiffFile({FormatChunk({}), DataChunk(ramp, 0x7FFFFFF0)}),
       RenderedShort(ramp, 0x7FFFFFF0)},
      {"data size of a stream (all ones)", RiffFile({FormatChunk({}), DataChunk(ramp, 0xFFFFFFFF)}), Rendered(ramp)},
      {"RIFF size 0", RiffFile({FormatChunk({}), DataChunk(ramp)}, "WAVE", 0), Rendered(ramp)},
      {"RIFF size all ones", RiffFile({FormatChunk({}), DataChunk(ramp)}, "WAVE", 0xFFFFFFFF), Rendered(ramp)},
      // Huge headers.
      {"a megabyte of junk chunk before the data", RiffFile({FormatChunk({}), {"junk", bigJunk, {}}, DataChunk(ramp)}),
       Rendered(ramp)},
      {"a junk chunk claiming 2 GB before the data",
       RiffFile({FormatChunk({}), {"junk", Ramp(16), 0x7FFFFFFF}, DataChunk(ramp)}), Rejected()},
      {"a format chunk claiming 4 GB",
       RiffFile({{"fmt ", Head(FormatChunk({}).Body, 16), 0xFFFFFFF0}, DataChunk(ramp)}), Rejected()},
      {"no format chunk", RiffFile({DataChunk(ramp)}), Rejected()},
      {"no data chunk", RiffFile({FormatChunk({})}), Rejected()},
      // Channels and rates.
      {"stereo", WavFile(ramp, {.Channels = 2}), Rendered(MeansOfPairs(ramp), "stereo 44100 Hz -> mono 44100 Hz")},
      {"0 channels", WavFile(ramp, {.Channels = 0}), Rejected()},
      {"65535 channels", WavFile(ramp, {.Channels = 65535}), Rejected()},
      {"22050 Hz", WavFile(ramp, {.Rate = 22050}), Converted(6000, "mono 22050 Hz -> mono 44100 Hz")},
      {"48000 Hz", WavFile(ramp, {.Rate = 48000}), Converted(2756, "mono 48000 Hz -> mono 44100 Hz")},  // 2756.25
      {"44101 Hz", WavFile(ramp, {.Rate = 44101}), Converted(3000, "mono 44101 Hz -> mono 44100 Hz")},  // 2999.93
      {"88200 Hz, an odd number of frames", WavFile(Head(ramp, 2999), {.Rate = 88200}),
       Converted(1500, "mono 88200 Hz -> mono 44100 Hz")},  // 1499.5
      {"the lowest rate", WavFile(Head(ramp, 10), {.Rate = 1000}), Converted(441, "mono 1000 Hz -> mono 44100 Hz")},
      {"the highest rate", WavFile(ramp, {.Channels = 3, .Rate = 768000}),
       Converted(57, "3 channels 768000 Hz -> mono 44100 Hz")},  // 1000 frames: 57.42
      {"below the lowest rate", WavFile(ramp, {.Rate = 999}),
       Rejected("is at 999 Hz; the renderer converts from 1000 to 768000 Hz")},
      {"above the highest rate", WavFile(ramp, {.Channels = 2, .Rate = 768001}),
       Rejected("is at 768001 Hz; the renderer converts from 1000 to 768000 Hz")},
      {"0 Hz", WavFile(ramp, {.Rate = 0}), Rejected()},
      {"byte rate and block align that lie", WavFile(ramp, {.Align = 7, .ByteRate = 3}), Rendered(ramp)},
      // Sample formats.
      {"16-bit samples", RiffFile({FormatChunk({.Bits = 16}), DataChunk(Pcm16Samples(500))}), Rendered(pcm16Expected)},
      {"16-bit samples with an odd byte count",
       RiffFile({FormatChunk({.Bits = 16}), DataChunk(Head(Pcm16Samples(500), 999))}),
       Rendered(Head(pcm16Expected, 499))},
      {"extensible format, PCM",
       RiffFile({FormatChunk({.Tag = 0xFFFE, .Extension = ExtensibleExtension(8)}), DataChunk(ramp)}), Rendered(ramp)},
      {"0 bits per sample", WavFile(ramp, {.Bits = 0}), Rejected()},
      {"unknown format tag", WavFile(ramp, {.Tag = 0x1234}), Rejected()},
      // Not audio at all.
      {"plain text", textBytes, Rejected(unreadable)},
      {"a picture", pngBytes, Rejected(unreadable)},
      {"an MPEG frame head and silence", mpegHead, Rejected(unreadable)},
      {"random bytes",
       [] {
         std::mt19937 engine(7);
         TBytes bytes(4096);
         for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(engine());
         return bytes;
       }(),
       Rejected(unreadable)},
      {"a RIFF file of another form", RiffFile({{"LIST", Ramp(64), {}}}, "AVI "), Rejected(unreadable)},
      {"this test program", Head(ReadBytes("/proc/self/exe"), 8192), Rejected(unreadable)},
  };
}

TEST_F(RenderBadInput, EachCorpusFileIsRejectedClearlyOrRenderedAsItMust) {
  for (const TCorpusCase& corpusCase : Corpus()) {
    SCOPED_TRACE(corpusCase.Name);
    WriteBytes(InputPath(), corpusCase.Input);
    const std::optional<TRunEnd> end = RunTheProgram({InputPath().string(), OutputPath().string()});
    if (!end) continue;
    const TOutcome& outcome = corpusCase.Outcome;
    EXPECT_EQ(end->Shortfall,
              outcome.HeldOfDeclared ? ShortfallOf(outcome.HeldOfDeclared->first, outcome.HeldOfDeclared->second) : "");
    if (outcome.Samples) ExpectRendered(*end, *outcome.Samples, outcome.Conversion);
    else if (outcome.ConvertedCount) ExpectConverted(*end, *outcome.ConvertedCount, outcome.Conversion);
    else ExpectRejected(*end, outcome.Named);
    ClearOutputFolder();
  }
}

TEST_F(RenderBadInput, AFolderAsInputIsRejectedAndLeavesNoTemporaryFile) {
  fs::create_directory(InputPath());
  // As a sound file it is refused before the output is made; as raw bytes
  // the output is made first and reading fails while rendering.
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "sound file");
    std::vector<std::string> arguments{InputPath().string(), OutputPath().string()};
    if (raw) arguments.insert(arguments.begin(), "--raw");
    if (const std::optional<TRunEnd> end = RunTheProgram(arguments)) ExpectRejected(*end);
  }
}

// ---------------------------------------------------------------------------
// Mutated WAV headers.

// Valid files to start from, each with the length of its header (everything
// before the first sample byte), where the mutations go.
struct TSeedFile {
  TBytes Bytes;
  std::size_t HeaderLength;
};

TSeedFile SeedFile(const std::vector<TChunk>& headerChunks, TBytes samples) {
  TBytes bytes = RiffFile(headerChunks);
  PutText(bytes, "data");
  PutLittleEndian(bytes, samples.size(), 4);
  const std::size_t headerLength = bytes.size();
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  // The RIFF size covers the data chunk too.
  const auto riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return {bytes, headerLength};
}

std::vector<TSeedFile> SeedFiles() {
  TBytes fact;
  PutLittleEndian(fact, 700, 4);
  TBytes list;
  PutText(list, "INFOINAM");
  PutLittleEndian(list, 6, 4);
  PutText(list, std::string("quarv\0", 6));  // the name and its ending NUL
  return {
      SeedFile({FormatChunk({})}, Ramp(2500)),
      SeedFile({FormatChunk({.Bits = 16})}, Pcm16Samples(2100)),
      SeedFile({FormatChunk({.Tag = 3, .Bits = 32}), {"fact", fact, {}}}, Float32Samples(700)),
      SeedFile({FormatChunk({}), {"LIST", list, {}}}, Ramp(4100)),
      SeedFile({FormatChunk({.Tag = 0xFFFE, .Bits = 16, .Extension = ExtensibleExtension(16)})}, Pcm16Samples(300)),
  };
}

// Makes bad WAV files from the seed files: a few random changes each, most of
// them to the header.
class TWavMutator {
 public:
  explicit TWavMutator(std::uint64_t seed) : engine_(seed), seeds_(SeedFiles()) {}

  TBytes Next() {
    const TSeedFile& seed = seeds_[Below(seeds_.size())];
    TBytes bytes = seed.Bytes;
    std::size_t header = seed.HeaderLength;
    for (std::size_t changes = 1 + Below(4); changes > 0; --changes) Mutate(bytes, header);
    return bytes;
  }

 private:
  std::size_t Below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_); }

  std::uint32_t AnyValue(std::size_t fileSize) {
    static constexpr std::uint32_t values[] = {
        0,     1,     2,      3,          4,          7,          8,          16,        24,      32,
        64,    0x7F,  0x80,   0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,    0x10000, 22050,
        44100, 48000, 0xFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFE, 0xFFFFFFFF};
    if (Below(8) == 0) return static_cast<std::uint32_t>(fileSize + Below(5) - 2);  // about the file's own size
    if (Below(8) == 0) return static_cast<std::uint32_t>(engine_());
    return values[Below(std::size(values))];
  }

  void Mutate(TBytes& bytes, std::size_t& header) {
    static const std::string chunkIds[] = {"RIFF", "WAVE", "fmt ", "data", "fact", "LIST", "junk", "RF64", "ds64"};
    if (bytes.empty()) return;
    const std::size_t span = std::min(header, bytes.size());
    switch (Below(7)) {
      case 0:  // one header byte, any value
        if (span > 0) bytes[Below(span)] = static_cast<std::uint8_t>(engine_());
        break;
      case 1:  // one bit of the header
        if (span > 0) bytes[Below(span)] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 2:    // a 16-bit or a 32-bit field of the header
      case 3: {  // (chosen twice as often: size, count and rate fields)
        const int width = Below(2) == 0 ? 2 : 4;
        if (span < static_cast<std::size_t>(width)) break;
        const std::size_t at = Below(span - width + 1) & ~std::size_t{1};
        const std::uint32_t value = AnyValue(bytes.size());
        for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
      }
      case 4:  // cut anywhere
        bytes.resize(Below(bytes.size() + 1));
        break;
      case 5: {  // a chunk put in before the data chunk head, or after "WAVE"
        TBytes chunk;
        PutText(chunk, chunkIds[Below(std::size(chunkIds))]);
        const std::size_t length = Below(40);
        PutLittleEndian(chunk, Below(2) == 0 ? length : AnyValue(bytes.size()), 4);
        for (std::size_t i = 0; i < length; ++i) chunk.push_back(static_cast<std::uint8_t>(engine_()));
        const std::size_t at = Below(2) == 0 || span < 8 ? std::min<std::size_t>(12, bytes.size()) : span - 8;
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        header += chunk.size();
        break;
      }
      case 6: {  // a run of the header copied over another place in it
        if (span < 16) break;
        const std::size_t length = 4 + Below(12);
        const std::size_t from = Below(span - length);
        const std::size_t to = Below(span - length);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length,
                    bytes.begin() + static_cast<std::ptrdiff_t>(to));
        break;
      }
    }
  }

  std::mt19937_64 engine_;
  std::vector<TSeedFile> seeds_;
};

// Renders mutated files one after another and checks that each rendering
// agrees with libsndfile, up to the first one that does not; a failing
// case's input is kept. render(label) renders InputPath() to OutputPath().
template <typename TRender>
void RenderMutatedFiles(RenderBadInput& test, std::uint64_t mutatorSeed, int cases, TRender render) {
  const std::uint64_t seed = FuzzSeed();
  TWavMutator mutator(mutatorSeed);
  int rendered = 0;
  int i = 0;
  for (; i < cases && !::testing::Test::HasFailure(); ++i) {
    const std::string label = "QUARVEL_FUZZ_SEED=" + std::to_string(seed) + ", case " + std::to_string(i);
    SCOPED_TRACE(label);
    WriteBytes(test.InputPath(), mutator.Next());
    if (const std::optional<TRunEnd> end = render(label)) {
      test.ExpectAgreesWithLibsndfile(*end);
      rendered += end->Rendered ? 1 : 0;
    }
    if (::testing::Test::HasFailure())
      ADD_FAILURE() << "input kept as " << test.KeepFailingInput("render-fuzz-failed.wav");
    test.ClearOutputFolder();
  }
  std::printf("render fuzz: seed %llu, %d mutated files, %d rendered, %d refused\n",
              static_cast<unsigned long long>(seed), i, rendered, i - rendered);
}

TEST_F(RenderBadInput, MutatedWavHeadersThroughTheLinkedInReader) {
  THangGuard guard(std::chrono::seconds(20));
  RenderMutatedFiles(*this, FuzzSeed(), 4000, [&](const std::string& label) {
    guard.Begin(label);
    return RenderLinkedIn(InputPath(), OutputPath());
  });
}

TEST_F(RenderBadInput, MutatedWavHeadersThroughTheProgram) {
  // Other files than the linked-in loop's.
  RenderMutatedFiles(*this, FuzzSeed() + 1, 300, [&](const std::string&) {
    return RunTheProgram({InputPath().string(), OutputPath().string()});
  });
}

}  // namespace
