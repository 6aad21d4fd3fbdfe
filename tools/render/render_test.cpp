// quarvel-render as a user runs it: the real program on real files.

#include "dsp/chain.h"
#include "dsp/random.h"
#include "tools/render/run_program.h"
#include "tools/render/test_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TProgramResult Render(const std::vector<std::string>& arguments, const std::string& input = {}) {
  return RunProgram(QUARVEL_RENDER_PROGRAM, arguments, input);
}

// What the live chain makes of the samples, block by block from start-up.
TBytes ThroughChain(const TBytes& samples, const TEffectSettings& settings) {
  RandomSeed = 0;
  TBytes result;
  for (std::size_t start = 0; start < samples.size(); start += BlockSize) {
    TBytes block(BlockSize, 128);
    const std::size_t count = std::min<std::size_t>(BlockSize, samples.size() - start);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, block.begin());
    EXPECT_TRUE(ProcessBlock(block.data(), BlockSize, BlockSize, settings));
    result.insert(result.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return result;
}

TBytes RandomBytes(std::size_t count) {
  std::mt19937 engine(count);
  std::uniform_int_distribution<int> values(0, 255);
  TBytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(values(engine));
  return bytes;
}

std::string AsText(const TBytes& bytes) { return {bytes.begin(), bytes.end()}; }
TBytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

SNDFILE* OpenForWriting(const fs::path& path, int format, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  return file;
}

// A sound file of an integer format holding these 16-bit samples, one per
// frame and channel.
void WriteSoundFile(const fs::path& path, int format, int channels, int rate, const std::vector<short>& samples) {
  SNDFILE* file = OpenForWriting(path, format, channels, rate);
  ASSERT_NE(file, nullptr);
  const auto count = static_cast<sf_count_t>(samples.size());
  EXPECT_EQ(sf_write_short(file, samples.data(), count), count);
  sf_close(file);
}

// A mono 44100 Hz float WAV file holding these samples as they are.
void WriteFloatWav(const fs::path& path, const std::vector<double>& samples) {
  SNDFILE* file = OpenForWriting(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100);
  ASSERT_NE(file, nullptr);
  const auto count = static_cast<sf_count_t>(samples.size());
  EXPECT_EQ(sf_write_double(file, samples.data(), count), count);
  sf_close(file);
}

// An 8-bit unsigned mono WAV file at 44100 Hz holding exactly these bytes.
void WriteU8Wav(const fs::path& path, const TBytes& bytes) { WriteBytes(path, WavFile(bytes)); }

class RenderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::vector<std::string> FilesInFolder() const { return FilesIn(folder_.Root()); }

  TScratchFolder folder_;
};

TEST_F(RenderTest, HelpShowsTheUsageAndVersionTheVersion) {
  const TProgramResult help = Render({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("Usage: quarvel-render [--distortion N]"), std::string::npos) << help.Out;
  EXPECT_EQ(help.Err, "");

  const TProgramResult version = Render({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("quarvel-render ") + QUARVEL_VERSION + "\n");
}

TEST_F(RenderTest, RawFileRoundTripMatchesTheChain) {
  const TBytes input = RandomBytes(5000);  // two full blocks and a short one
  WriteBytes(Path("in.raw"), input);
  const TProgramResult result = Render({"--pitch", "15", "--distortion", "30", "--volume", "20", "--robotdist", "7",
                                        "--raw", Path("in.raw"), Path("out.raw")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  const TBytes output = ReadBytes(Path("out.raw"));
  EXPECT_EQ(output.size(), input.size());
  EXPECT_EQ(output, ThroughChain(input, {.DistortionOn = true,
                                         .DistortionAmount = 30,
                                         .VolumeOn = true,
                                         .VolumeAmount = 20,
                                         .RobotDistOn = true,
                                         .RobotDistAmount = 7,
                                         .PitchOn = true,
                                         .PitchAmount = 15}));
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"in.raw", "out.raw"}));
}

TEST_F(RenderTest, RawStandardInputToStandardOutput) {
  const TBytes input = RandomBytes(3000);
  const TProgramResult result = Render({"--raw", "--bumpy", "100", "--noisegate", "10", "-", "-"}, AsText(input));
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(AsBytes(result.Out),
            ThroughChain(input, {.NoiseGateOn = true, .NoiseGateAmount = 10, .BumpyOn = true, .BumpyAmount = 100}));
}

TEST_F(RenderTest, ChainOrderIsFixedWhateverTheOptionOrder) {
  const TBytes input(2048, 130);
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"--volume", "50", "--noisegate", "10"},
                                                                     {"--noisegate", "10", "--volume", "50"}}) {
    std::vector<std::string> withFiles = arguments;
    withFiles.insert(withFiles.end(), {"--raw", "-", "-"});
    const TProgramResult result = Render(withFiles, AsText(input));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const TBytes output = AsBytes(result.Out);
    ASSERT_EQ(output.size(), 2048u);
    EXPECT_EQ(output[1], 180);
    EXPECT_EQ(output[2046], 180);
  }
}

TEST_F(RenderTest, TheGeneratorContinuesFromBlockToBlock) {
  const TBytes input(std::size_t{3} * BlockSize, 100);
  const TProgramResult result = Render({"--distortion", "15", "--raw", "-", "-"}, AsText(input));
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const TBytes output = AsBytes(result.Out);
  ASSERT_EQ(output.size(), input.size());
  const TBytes firstBlock(output.begin(), output.begin() + 2048);
  const TBytes secondBlock(output.begin() + 2048, output.begin() + 4096);
  // The first block is the start-up one; the second is what the generator
  // gives after 2047 draws, not a restart.
  EXPECT_TRUE(
      std::equal(firstBlock.begin(), firstBlock.begin() + 8, TBytes{100, 100, 100, 88, 97, 96, 90, 96}.begin()));
  EXPECT_NE(secondBlock, firstBlock);
  EXPECT_EQ(output, ThroughChain(input, {.DistortionOn = true, .DistortionAmount = 15}));
}

TEST_F(RenderTest, WavRoundTripKeeps8BitSamplesAndMatchesTheChain) {
  const TBytes input = RandomBytes(4100);
  WriteU8Wav(Path("in.wav"), input);
  const TProgramResult plain = Render({Path("in.wav"), Path("plain.wav")});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  const TSoundFileContents copy = ReadSoundFile(Path("plain.wav"));
  EXPECT_EQ(copy.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(copy.Info.channels, 1);
  EXPECT_EQ(copy.Info.samplerate, 44100);
  EXPECT_EQ(copy.Samples, input);

  const TProgramResult effected =
      Render({"--bumpyback", "2000", "--distortion", "60", Path("in.wav"), Path("effected.wav")});
  ASSERT_EQ(effected.ExitCode, 0) << effected.Err;
  EXPECT_EQ(ReadSoundFile(Path("effected.wav")).Samples,
            ThroughChain(input,
                         {.DistortionOn = true, .DistortionAmount = 60, .BumpybackOn = true, .BumpybackAmount = 2000}));
}

TEST_F(RenderTest, OtherSampleFormatsAreRoundedTo8Bits) {
  // x * 128 rounded half to even, limited to -128..127, plus 128.
  const std::vector<std::pair<short, std::uint8_t>> cases{{-32768, 0}, {-256, 127}, {-129, 127}, {-128, 128}, {0, 128},
                                                          {127, 128},  {128, 128},  {384, 130},  {32767, 255}};
  std::vector<short> samples;
  std::vector<double> normalised;
  TBytes expected;
  for (const auto& [sample, byte] : cases) {
    samples.push_back(sample);
    normalised.push_back(sample / 32768.0);
    expected.push_back(byte);
  }
  WriteFloatWav(Path("float.wav"), normalised);
  WriteSoundFile(Path("in16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, samples);
  WriteSoundFile(Path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, samples);
  for (const std::string name : {"in16.wav", "in.flac", "float.wav"}) {
    const TProgramResult result = Render({Path(name), Path(name + ".out.wav")});
    ASSERT_EQ(result.ExitCode, 0) << name << ": " << result.Err;
    EXPECT_EQ(ReadSoundFile(Path(name + ".out.wav")).Samples, expected) << name;
  }

  // Float samples beyond full scale (here 1.5 and -2.0) are limited.
  WriteFloatWav(Path("loud.wav"), {1.5, -2.0, 0.5});
  ASSERT_EQ(Render({Path("loud.wav"), Path("loud.out.wav")}).ExitCode, 0);
  EXPECT_EQ(ReadSoundFile(Path("loud.out.wav")).Samples, (TBytes{255, 0, 192}));
}

TEST_F(RenderTest, EmptyInputGivesEmptyOutput) {
  const TProgramResult raw = Render({"--distortion", "15", "--raw", "-", Path("empty.raw")});
  ASSERT_EQ(raw.ExitCode, 0) << raw.Err;
  ASSERT_TRUE(fs::exists(Path("empty.raw")));
  EXPECT_EQ(fs::file_size(Path("empty.raw")), 0u);

  WriteU8Wav(Path("empty.wav"), {});
  const TProgramResult wav = Render({"--volume", "3", Path("empty.wav"), Path("empty.out.wav")});
  ASSERT_EQ(wav.ExitCode, 0) << wav.Err;
  const TSoundFileContents contents = ReadSoundFile(Path("empty.out.wav"));
  EXPECT_EQ(contents.Info.frames, 0);
  EXPECT_EQ(contents.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
}

TEST_F(RenderTest, EveryAmountAtTheEndsOfItsRangeIsAccepted) {
  for (const TEffectRow& range : EffectTable) {
    std::string option = "--" + std::string(range.Name);
    std::transform(option.begin(), option.end(), option.begin(), [](char c) { return std::tolower(c); });
    for (const std::int32_t amount : {range.Min, range.Max}) {
      const TProgramResult result = Render({option, std::to_string(amount), "--raw", "-", "-"}, "abc");
      EXPECT_EQ(result.ExitCode, 0) << option << " " << amount << ": " << result.Err;
      EXPECT_EQ(result.Out.size(), 3u);
    }
  }
}

// Each problem: exit code 2, one line on stderr naming it, nothing on
// standard output, no output file and no temporary file left behind.
struct TProblemCase {
  std::vector<std::string> arguments;  // "IN" and "OUT" stand for files in the test folder
  std::string named;                   // part of the message
};

class RenderProblemTest : public RenderTest, public ::testing::WithParamInterface<TProblemCase> {};

TEST_P(RenderProblemTest, IsReportedOnOneLineWithExitCode2AndNoOutput) {
  WriteU8Wav(Path("in.wav"), RandomBytes(3000));
  WriteSoundFile(Path("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {100, 200, 300, 400});
  WriteSoundFile(Path("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, {100, 200});
  WriteBytes(Path("text.txt"), AsBytes("not a sound file\n"));
  const std::vector<std::string> before = FilesInFolder();

  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments)
    arguments.push_back(argument == "OUT"             ? Path("out.wav")
                        : argument.starts_with("IN:") ? Path(argument.substr(3))
                                                      : argument);
  const TProgramResult result = Render(arguments, "raw bytes on standard input");

  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Out, "");
  EXPECT_TRUE(result.Err.starts_with("quarvel-render: ")) << result.Err;
  EXPECT_NE(result.Err.find(GetParam().named), std::string::npos) << result.Err;
  EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
  EXPECT_EQ(FilesInFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, RenderProblemTest,
    ::testing::Values(
        TProblemCase{{"--distortion", "128", "IN:in.wav", "OUT"}, "128 for --distortion is outside 0..127"},
        TProblemCase{{"--distortion", "-1", "IN:in.wav", "OUT"}, "outside 0..127"},
        TProblemCase{{"--volume", "51", "IN:in.wav", "OUT"}, "outside 0..50"},
        TProblemCase{{"--robotdist", "-1", "IN:in.wav", "OUT"}, "outside 0..50"},
        TProblemCase{{"--noisegate", "11", "IN:in.wav", "OUT"}, "outside 0..10"},
        TProblemCase{{"--pitch", "-41", "IN:in.wav", "OUT"}, "outside -40..40"},
        TProblemCase{{"--pitch", "41", "IN:in.wav", "OUT"}, "outside -40..40"},
        TProblemCase{{"--bumpy", "0", "IN:in.wav", "OUT"}, "outside 1..2047"},
        TProblemCase{{"--bumpyback", "2048", "IN:in.wav", "OUT"}, "outside 1..2047"},
        TProblemCase{{"--bumpy", "99999999999", "IN:in.wav", "OUT"}, "'99999999999' for --bumpy is not a whole number"},
        TProblemCase{{"--volume", "loud", "IN:in.wav", "OUT"}, "'loud' for --volume is not a whole number"},
        TProblemCase{{"--volume", "5x", "IN:in.wav", "OUT"}, "not a whole number"},
        TProblemCase{{"IN:in.wav", "OUT", "--volume"}, "--volume needs an amount"},
        TProblemCase{{"--volume", "5", "--volume", "6", "IN:in.wav", "OUT"}, "--volume given twice"},
        TProblemCase{{"--raw", "--raw", "IN:in.wav", "OUT"}, "--raw given twice"},
        TProblemCase{{"--loud", "3", "IN:in.wav", "OUT"}, "unknown option --loud"},
        TProblemCase{{"-v", "IN:in.wav", "OUT"}, "unknown option -v"}, TProblemCase{{}, "missing INPUT and OUTPUT"},
        TProblemCase{{"IN:in.wav"}, "missing OUTPUT"},
        TProblemCase{{"IN:in.wav", "OUT", "IN:third"}, "unexpected argument"},
        TProblemCase{{"-", "OUT"}, "needs --raw"},
        TProblemCase{{"IN:missing.wav", "OUT"}, "missing.wav': No such file or directory"},
        TProblemCase{{"--raw", "IN:missing.raw", "OUT"}, "missing.raw': No such file or directory"},
        TProblemCase{{"IN:text.txt", "OUT"}, "is not a sound file libsndfile reads"},
        TProblemCase{{"IN:stereo.wav", "OUT"}, "has 2 channels; it must be mono"},
        TProblemCase{{"IN:slow.wav", "OUT"}, "is at 22050 Hz; it must be at 44100 Hz"},
        TProblemCase{{"IN:in.wav", "IN:no-such-folder/out.wav"}, "cannot write OUTPUT"},
        TProblemCase{{"--raw", "-", "IN:no-such-folder/out.raw"}, "No such file or directory"}));

TEST_F(RenderTest, AProblemLeavesAnExistingOutputAsItWas) {
  WriteBytes(Path("out.wav"), AsBytes("earlier output"));
  WriteSoundFile(Path("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {100, 200});
  const TProgramResult result = Render({Path("stereo.wav"), Path("out.wav")});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(ReadBytes(Path("out.wav")), AsBytes("earlier output"));

  // A rendering that fails while writing: the output name is a folder.
  fs::create_directory(Path("folder.wav"));
  fs::create_directory(Path("folder.wav/inside"));
  WriteU8Wav(Path("in.wav"), RandomBytes(10));
  const TProgramResult intoFolder = Render({Path("in.wav"), Path("folder.wav")});
  EXPECT_EQ(intoFolder.ExitCode, 2);
  EXPECT_NE(intoFolder.Err.find("cannot write OUTPUT"), std::string::npos) << intoFolder.Err;
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"folder.wav", "in.wav", "out.wav", "stereo.wav"}));
}

}  // namespace
