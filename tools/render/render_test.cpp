// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-render as a user runs it: the real program on real files.

#include "dsp/chain.h"
#include "dsp/random.h"
#include "tools/render/run_program.h"
#include "tools/render/test_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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

// A float WAV file holding these samples (interleaved frames) as they are.
void WriteFloatWav(const fs::path& path, const std::vector<double>& samples, int channels = 1, int rate = 44100) {
  SNDFILE* file = OpenForWriting(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate);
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
  EXPECT_TRUE(help.Out.starts_with("Usage: quarvel-render [OPTION]... INPUT OUTPUT\n")) << help.Out;
  // One option a line, its text two spaces after it or more, as help2man
  // reads the options for a manual page.
  for (const std::string option : {"--distortion N", "--bumpyback N", "--output-format FORMAT", "--quiet", "--raw"})
    EXPECT_NE(help.Out.find("\n  " + option + "  "), std::string::npos) << option;
  // Each effect's line names its range.
  for (const std::string line :
       {"  --distortion N           amount 0..127\n", "  --pitch N                amount -40..40\n",
        "  --bumpyback N            amount 1..2047\n"})
    EXPECT_NE(help.Out.find(line), std::string::npos) << line;
  EXPECT_EQ(help.Err, "");
  // It reads as plain text: no marks meant for the manual page's maker.
  EXPECT_EQ(help.Out.find('*'), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("\n  -h, --help  "), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("\n  -V, --version  "), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("exits with 0 once OUTPUT is written, and with 2 on a problem"), std::string::npos)
      << help.Out;

  const TProgramResult version = Render({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("quarvel-render ") + QUARVEL_VERSION +
                             "\nCopyright 2026 the Quarvel Audio DSP developers"
                             "\nLicense GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n");
  EXPECT_EQ(version.Err, "");

  // The short forms, also among other arguments, as the long ones.
  for (const auto& [shortForm, longForm] : {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
    SCOPED_TRACE(shortForm);
    const TProgramResult byShort = Render({"--volume", "3", shortForm, "in.wav"});
    EXPECT_EQ(byShort.ExitCode, 0) << byShort.Err;
    EXPECT_EQ(byShort.Out, Render({longForm}).Out);
  }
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
  EXPECT_EQ(plain.Err, "");  // nothing was converted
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

// ---------------------------------------------------------------------------
// Inputs of other channel counts and rates, against sox's conversion.

// An input file to convert: its channels, rate and sample size, and the
// line the renderer prints about it.
struct TConversionCase {
  std::uint16_t Channels;
  std::uint32_t Rate;
  std::uint16_t Bits;  // 8 (unsigned) or 16
  std::string Line;
};

std::ostream& operator<<(std::ostream& out, const TConversionCase& conversion) { return out << conversion.Line; }

// About 1.6 s of tones, different in each channel, at 0.65 of full scale
// at most, so that no conversion clips: the samples of a WAV data chunk.
// One tone is low, one at 0.3 of the rate, and above 46 kHz one more at
// 0.47 of the rate: from 96000 Hz both of these lie above the 22050 Hz that
// 44100 Hz can hold, from 48000 Hz the last one does, so the conversion must
// filter them out rather than fold them down into the output.
TBytes TonesWavData(const TConversionCase& conversion) {
  const std::uint32_t frames = conversion.Rate * 8 / 5 + 7;  // not a whole number of blocks
  const double pi = std::acos(-1.0);
  const double rate = conversion.Rate;
  const double high = conversion.Rate > 46000 ? 0.15 : 0.0;
  std::vector<std::int16_t> shorts;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const double t = frame / rate;
    for (int channel = 0; channel < conversion.Channels; ++channel) {
      const double x = 0.3 * std::sin(2 * pi * (440.0 + 300.0 * channel) * t) +
                       0.2 * std::sin(2 * pi * (0.3 * rate - 150.0 * channel) * t + channel) +
                       high * std::sin(2 * pi * (0.47 * rate - 50.0 * channel) * t);
      shorts.push_back(static_cast<std::int16_t>(std::lround(x * 32767)));
    }
  }
  if (conversion.Bits == 16) return Pcm16Bytes(shorts);
  TBytes bytes;
  for (const std::int16_t sample : shorts) bytes.push_back(static_cast<std::uint8_t>((sample >> 8) + 128));
  return bytes;
}

// The same conversion by sox: channels mixed with 1/n each, its high-quality
// rate change, 8-bit unsigned output, no dither.
TBytes SoxConversion(const std::string& input, const std::string& output) {
  const TProgramResult sox = RunProgram(
      "/usr/bin/sox", {"-D", input, "-b", "8", "-e", "unsigned-integer", output, "remix", "-", "rate", "-h", "44100"});
  EXPECT_EQ(sox.ExitCode, 0) << sox.Err;
  return ReadSoundFile(output).Samples;
}

class RenderConversionTest : public RenderTest, public ::testing::WithParamInterface<TConversionCase> {};

// The renderer and sox, two resamplers of the same quality, must agree on
// the number of samples and on every sample to within one step of 8 bits
// (1/128 of full scale). Against sox's unrounded output the renderer's
// samples lie within half a step, as rounding puts them, except for a few
// at the very start where the two filters start up differently (0.64 of a
// step at most, from 8000 Hz); with sox's output rounded to 8 bits too, two
// nearly equal values can land on neighbouring steps. A missing or lower
// quality rate conversion, a shift by one sample, a wrong mix or a high tone
// folded into the output all miss by more.
TEST_P(RenderConversionTest, MatchesSoxWithinOneStepAndSaysWhatItConverted) {
  const TConversionCase& conversion = GetParam();
  WriteBytes(Path("in.wav"),
             WavFile(TonesWavData(conversion),
                     {.Channels = conversion.Channels, .Rate = conversion.Rate, .Bits = conversion.Bits}));
  const TProgramResult result = Render({Path("in.wav"), Path("out.wav")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "quarvel-render: " + conversion.Line + "\n");
  const TSoundFileContents output = ReadSoundFile(Path("out.wav"));
  EXPECT_EQ(output.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(output.Info.channels, 1);
  EXPECT_EQ(output.Info.samplerate, 44100);

  const TBytes expected = SoxConversion(Path("in.wav"), Path("sox.wav"));
  ASSERT_EQ(output.Samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_LE(std::abs(output.Samples[i] - expected[i]), 1) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Inputs, RenderConversionTest,
                         ::testing::Values(TConversionCase{2, 44100, 16, "stereo 44100 Hz -> mono 44100 Hz"},
                                           TConversionCase{1, 48000, 16, "mono 48000 Hz -> mono 44100 Hz"},
                                           TConversionCase{2, 48000, 16, "stereo 48000 Hz -> mono 44100 Hz"},
                                           TConversionCase{6, 22050, 8, "6 channels 22050 Hz -> mono 44100 Hz"},
                                           TConversionCase{1, 8000, 16, "mono 8000 Hz -> mono 44100 Hz"},
                                           TConversionCase{2, 96000, 16, "stereo 96000 Hz -> mono 44100 Hz"}));

TEST_F(RenderTest, ChannelsAreMixedToTheirMeanRoundedHalfToEven) {
  // Left and right 8-bit samples and their mean: ((l - 128) + (r - 128)) / 2
  // rounded, an exact half to the even neighbour, plus 128.
  const std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>> cases{
      {0, 0, 0},       {255, 255, 255}, {0, 255, 128},   {255, 0, 128},  {129, 130, 130},
      {130, 131, 130}, {127, 128, 128}, {126, 127, 126}, {200, 100, 150}};
  TBytes frames;
  TBytes expected;
  for (const auto& [left, right, mean] : cases) {
    frames.insert(frames.end(), {left, right});
    expected.push_back(mean);
  }
  WriteBytes(Path("stereo.wav"), WavFile(frames, {.Channels = 2}));
  const TProgramResult result = Render({"--quiet", Path("stereo.wav"), Path("out.wav")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");  // --quiet
  EXPECT_EQ(ReadSoundFile(Path("out.wav")).Samples, expected);
}

TEST_F(RenderTest, NaNIsSilenceAndLoudFloatsAreFullScaleBeforeMixingAndConverting) {
  // A float sample that no 8-bit sample can hold, and what it stands for: a
  // file with them and one with their stand-ins must give the same output.
  // Taken as they are, a NaN would spread over the other channel and over
  // the filter's length of output, and a huge value would ring around it.
  const std::vector<std::pair<double, double>> odd{
      {std::nan(""), 0.0}, {HUGE_VAL, 1.0}, {-HUGE_VAL, -1.0}, {1e30, 1.0}, {-3.0, -1.0}};
  for (const auto& [channels, rate] : {std::pair{1, 48000}, std::pair{2, 44100}}) {
    SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz");
    std::vector<double> withOdd;
    for (int frame = 0; frame < 3000; ++frame)
      for (int channel = 0; channel < channels; ++channel)
        withOdd.push_back(0.4 * std::sin(frame * (0.05 + 0.03 * channel)));
    std::vector<double> withStandIns = withOdd;
    for (std::size_t i = 0; i < odd.size(); ++i) {
      const std::size_t at = (400 + 500 * i) * channels;  // the first channel of a frame
      withOdd[at] = odd[i].first;
      withStandIns[at] = odd[i].second;
    }
    WriteFloatWav(Path("odd.wav"), withOdd, channels, rate);
    WriteFloatWav(Path("stand-ins.wav"), withStandIns, channels, rate);
    ASSERT_EQ(Render({"--quiet", Path("odd.wav"), Path("odd.out.wav")}).ExitCode, 0);
    ASSERT_EQ(Render({"--quiet", Path("stand-ins.wav"), Path("stand-ins.out.wav")}).ExitCode, 0);
    EXPECT_EQ(ReadSoundFile(Path("odd.out.wav")).Samples, ReadSoundFile(Path("stand-ins.out.wav")).Samples);
  }
}

TEST_F(RenderTest, EffectsRunOnTheConvertedSamples) {
  const TConversionCase conversion{2, 48000, 16, "stereo 48000 Hz -> mono 44100 Hz"};
  WriteBytes(Path("in.wav"), WavFile(TonesWavData(conversion), {.Channels = 2, .Rate = 48000, .Bits = 16}));
  ASSERT_EQ(Render({"--quiet", Path("in.wav"), Path("plain.wav")}).ExitCode, 0);
  const TProgramResult effected =
      Render({"--quiet", "--pitch", "-7", "--robotdist", "3", Path("in.wav"), Path("effected.wav")});
  ASSERT_EQ(effected.ExitCode, 0) << effected.Err;
  EXPECT_EQ(ReadSoundFile(Path("effected.wav")).Samples,
            ThroughChain(ReadSoundFile(Path("plain.wav")).Samples,
                         {.RobotDistOn = true, .RobotDistAmount = 3, .PitchOn = true, .PitchAmount = -7}));
}

TEST_F(RenderTest, FlacOutputHoldsThe8BitSamplesAs16BitOnes) {
  const TBytes input = RandomBytes(5000);
  WriteU8Wav(Path("in.wav"), input);
  for (const std::string option : {"--output-format=flac", "--output-format=wav"}) {
    SCOPED_TRACE(option);
    const TProgramResult result = Render({option, "--volume", "9", Path("in.wav"), Path("out")});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const TSoundFileContents output = ReadSoundFile(Path("out"));
    EXPECT_EQ(output.Info.format,
              option.ends_with("flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(output.Info.channels, 1);
    EXPECT_EQ(output.Info.samplerate, 44100);
    EXPECT_EQ(output.Samples, ThroughChain(input, {.VolumeOn = true, .VolumeAmount = 9}));
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"in.wav", "out"}));
  }
  // 16 bits of the 8-bit sample u: (u - 128) * 256, the low byte 0.
  ASSERT_EQ(Render({"--output-format", "flac", Path("in.wav"), Path("flac")}).ExitCode, 0);
  SF_INFO info{};
  SNDFILE* flac = sf_open(Path("flac").c_str(), SFM_READ, &info);
  ASSERT_NE(flac, nullptr);
  std::vector<short> shorts(input.size());
  EXPECT_EQ(sf_read_short(flac, shorts.data(), static_cast<sf_count_t>(shorts.size())), info.frames);
  sf_close(flac);
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(shorts[i], (input[i] - 128) * 256) << "sample " << i;
}

// OUTPUT's format: from --output-format where given, otherwise from the
// name's extension (.wav or .flac, in any case); the two must agree.
struct TOutputNameCase {
  std::string Name;                  // OUTPUT, in the test folder
  std::vector<std::string> Options;  // before INPUT
  int Format;                        // libsndfile's format of the file written; 0: refused
  std::string Named;                 // part of the message of a refusal
};

std::ostream& operator<<(std::ostream& out, const TOutputNameCase& outputCase) {
  out << outputCase.Name;
  for (const std::string& option : outputCase.Options) out << " " << option;
  return out;
}

class RenderOutputNameTest : public RenderTest, public ::testing::WithParamInterface<TOutputNameCase> {};

TEST_P(RenderOutputNameTest, TheFormatFollowsTheNameOrTheOptionAndTheyMustAgree) {
  const TOutputNameCase& outputCase = GetParam();
  const TBytes input = RandomBytes(3000);
  WriteU8Wav(Path("in.wav"), input);
  std::vector<std::string> arguments = outputCase.Options;
  arguments.insert(arguments.end(), {Path("in.wav"), Path(outputCase.Name)});
  const TProgramResult result = Render(arguments);
  if (outputCase.Format == 0) {
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Err.starts_with("quarvel-render: ")) << result.Err;
    EXPECT_NE(result.Err.find(outputCase.Named), std::string::npos) << result.Err;
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"in.wav"});
    return;
  }
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  const TSoundFileContents output = ReadSoundFile(Path(outputCase.Name));
  EXPECT_EQ(output.Info.format, outputCase.Format);
  EXPECT_EQ(output.Info.channels, 1);
  EXPECT_EQ(output.Info.samplerate, 44100);
  EXPECT_EQ(output.Samples, input);
}

constexpr int Wav8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
constexpr int Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Names, RenderOutputNameTest,
    ::testing::Values(
        TOutputNameCase{"q.wav", {}, Wav8, {}}, TOutputNameCase{"q.flac", {}, Flac16, {}},
        TOutputNameCase{"Q.FLAC", {}, Flac16, {}}, TOutputNameCase{"q.Wav", {}, Wav8, {}},
        TOutputNameCase{"take.2.flac", {}, Flac16, {}}, TOutputNameCase{"q.flac", {"--output-format=flac"}, Flac16, {}},
        TOutputNameCase{"q.WAV", {"--output-format", "wav"}, Wav8, {}},
        TOutputNameCase{"q", {"--output-format", "flac"}, Flac16, {}},
        TOutputNameCase{"q.ogg", {"--output-format", "wav"}, Wav8, {}},
        TOutputNameCase{"q.flac", {"--output-format", "wav"}, 0, "q.flac' ends in .flac, but --output-format is wav"},
        TOutputNameCase{"q.WAV", {"--output-format", "flac"}, 0, "q.WAV' ends in .WAV, but --output-format is flac"},
        TOutputNameCase{
            "q.ogg", {}, 0, "/q.ogg': its name ends in neither .wav nor .flac; give --output-format wav or flac"},
        TOutputNameCase{
            "q.mp3", {}, 0, "/q.mp3': its name ends in neither .wav nor .flac; give --output-format wav or flac"},
        TOutputNameCase{"q", {}, 0, "/q': its name ends in neither .wav nor .flac; give --output-format wav or flac"}));

TEST_F(RenderTest, RawOutputIsHeaderlessWhateverItsName) {
  const TBytes input = RandomBytes(3000);
  WriteBytes(Path("in.raw"), input);
  const TProgramResult result = Render({"--raw", Path("in.raw"), Path("q.flac")});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadBytes(Path("q.flac")), input);
}

// An input that holds less than its header gives: cut short, as a copy or a
// download that stopped. One line on stderr says how much it holds of what
// the header gives, and what it held is rendered; with --strict it is
// refused instead.
struct TShortInputCase {
  std::string File;  // "cut..." files hold less than their header gives
  bool Strict;
  bool OnStandardInput;  // INPUT is /dev/stdin, a regular file redirected to it
};

std::ostream& operator<<(std::ostream& out, const TShortInputCase& shortCase) {
  return out << shortCase.File << (shortCase.Strict ? " --strict" : "")
             << (shortCase.OnStandardInput ? " on standard input" : "");
}

// How many frames libsndfile reads from the file before its end or an error.
sf_count_t FramesLibsndfileReads(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return 0;
  std::vector<short> frames(std::size_t{4096} * static_cast<std::size_t>(info.channels));
  sf_count_t total = 0;
  for (sf_count_t read; (read = sf_readf_short(file, frames.data(), 4096)) > 0;) total += read;
  sf_close(file);
  return total;
}

// Tones in every channel, at half of full scale at most.
std::vector<short> Tones(int frames, int channels, int rate) {
  std::vector<short> samples;
  for (int frame = 0; frame < frames; ++frame)
    for (int channel = 0; channel < channels; ++channel)
      samples.push_back(static_cast<short>(
          std::lround(16000 * std::sin(2 * std::acos(-1.0) * (440.0 + 110 * channel) * frame / rate) +
                      300 * std::sin(frame * 0.7))));
  return samples;
}

class RenderShortInputTest : public RenderTest, public ::testing::WithParamInterface<TShortInputCase> {
 protected:
  // Each file with the frames its header gives and its rate: 8.03 s of 16-bit
  // stereo at 48000 Hz as WAV, cut to its first 100 kB, and 3 s of mono FLAC
  // cut to 60 % of its bytes, and the two whole.
  struct TShortFile {
    sf_count_t DeclaredFrames;
    int Rate;
  };
  TShortFile MakeFile(const std::string& name) const {
    const bool flac = name.ends_with(".flac");
    const TShortFile made = flac ? TShortFile{sf_count_t{3} * 44100, 44100} : TShortFile{385440, 48000};
    const int channels = flac ? 1 : 2;
    const std::string whole = name.starts_with("cut") ? Path("whole-" + name) : Path(name);
    WriteSoundFile(whole, flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels,
                   made.Rate, Tones(static_cast<int>(made.DeclaredFrames), channels, made.Rate));
    if (name.starts_with("cut")) {
      const TBytes bytes = ReadBytes(whole);
      const std::size_t kept = flac ? bytes.size() * 6 / 10 : 100000;
      WriteBytes(Path(name), TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept)));
      fs::remove(whole);
    }
    return made;
  }
};

TEST_P(RenderShortInputTest, SaysHowMuchItHoldsAndRendersThatOrWithStrictRefusesIt) {
  const TShortInputCase& shortCase = GetParam();
  const TShortFile file = MakeFile(shortCase.File);
  const sf_count_t held = FramesLibsndfileReads(Path(shortCase.File));
  const bool cut = shortCase.File.starts_with("cut");
  if (cut) ASSERT_LT(held, file.DeclaredFrames);
  else ASSERT_EQ(held, file.DeclaredFrames);
  const std::vector<std::string> before = FilesInFolder();

  const std::string input = shortCase.OnStandardInput ? "/dev/stdin" : Path(shortCase.File);
  std::vector<std::string> arguments{"--quiet", input, Path("out.wav")};
  if (shortCase.Strict) arguments.insert(arguments.begin(), "--strict");
  const TProgramResult result =
      Render(arguments, shortCase.OnStandardInput ? AsText(ReadBytes(Path(shortCase.File))) : "");

  const std::string notice = "quarvel-render: " + input + ": ends after " + SecondsText(held, file.Rate) +
                             " s of the " + SecondsText(file.DeclaredFrames, file.Rate) + " s its header gives; ";
  if (cut && shortCase.Strict) {
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Err, notice + "OUTPUT not written (--strict)\n");
    EXPECT_EQ(FilesInFolder(), before);
    return;
  }
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, cut ? notice + "rendered what it holds\n" : "");
  const sf_count_t rate = file.Rate;
  const auto converted = static_cast<std::size_t>((2 * held * 44100 + rate) / (2 * rate));
  EXPECT_EQ(ReadSoundFile(Path("out.wav")).Samples.size(), converted);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RenderShortInputTest,
    ::testing::Values(TShortInputCase{"cut.wav", false, false}, TShortInputCase{"cut.wav", true, false},
                      TShortInputCase{"cut.wav", false, true}, TShortInputCase{"cut.flac", false, false},
                      TShortInputCase{"cut.flac", true, false}, TShortInputCase{"whole.wav", true, false},
                      TShortInputCase{"whole.flac", false, false}));

TEST_F(RenderTest, AStreamIsNotToldShortFromItsHeader) {
  // Through a pipe the header's length is all there is, and a writer of a
  // stream puts a stand-in there: nothing is said about it.
  WriteSoundFile(Path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Tones(20000, 1, 44100));
  const TBytes bytes = ReadBytes(Path("whole.wav"));
  TRunningProgram program(QUARVEL_RENDER_PROGRAM, {"/dev/stdin", Path("out.wav")});
  program.WriteInput(AsText(TBytes(bytes.begin(), bytes.begin() + 20000)));
  program.CloseInput();
  const TProgramResult result = program.Wait();
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(ReadSoundFile(Path("out.wav")).Samples.size(), (20000u - 44) / 2);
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
  WriteBytes(Path("500hz.wav"), WavFile(RandomBytes(100), {.Rate = 500}));
  WriteBytes(Path("800khz.wav"), WavFile(RandomBytes(100), {.Rate = 800000}));
  WriteBytes(Path("text.txt"), AsBytes("not a sound file\n"));
  fs::create_directory(Path("folder"));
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
        TProblemCase{{"IN:folder", "OUT"}, "folder' is a directory"},
        TProblemCase{{"--raw", "IN:folder", "OUT"}, "folder' is a directory"},
        TProblemCase{{"--strict", "--strict", "IN:in.wav", "OUT"}, "--strict given twice"},
        TProblemCase{{"IN:500hz.wav", "OUT"}, "is at 500 Hz; the renderer converts from 1000 to 768000 Hz"},
        TProblemCase{{"IN:800khz.wav", "OUT"}, "is at 800000 Hz; the renderer converts from 1000 to 768000 Hz"},
        TProblemCase{{"--output-format", "mp3", "IN:in.wav", "OUT"},
                     "output format 'mp3' for --output-format is neither wav nor flac"},
        TProblemCase{{"--output-format=WAV", "IN:in.wav", "OUT"}, "'WAV' for --output-format is neither"},
        TProblemCase{{"IN:in.wav", "OUT", "--output-format"}, "--output-format needs wav or flac"},
        TProblemCase{{"--output-format", "wav", "--output-format=flac", "IN:in.wav", "OUT"},
                     "--output-format given twice"},
        TProblemCase{{"--raw", "--output-format", "wav", "IN:in.wav", "OUT"},
                     "--output-format is for sound files; --raw writes headerless bytes"},
        TProblemCase{{"--quiet", "--quiet", "IN:in.wav", "OUT"}, "--quiet given twice"},
        TProblemCase{{"--quiet=yes", "IN:in.wav", "OUT"}, "unknown option --quiet=yes"},
        TProblemCase{{"--output-format", "flac", "IN:in.wav", "IN:no-such-folder/out.flac"}, "cannot write OUTPUT"},
        TProblemCase{{"IN:in.wav", "IN:no-such-folder/out.wav"}, "cannot write OUTPUT"},
        TProblemCase{{"--raw", "-", "IN:no-such-folder/out.raw"}, "No such file or directory"}));

TEST_F(RenderTest, AProblemLeavesAnExistingOutputAsItWas) {
  WriteBytes(Path("out.wav"), AsBytes("earlier output"));
  WriteBytes(Path("500hz.wav"), WavFile(RandomBytes(10), {.Rate = 500}));
  const TProgramResult result = Render({Path("500hz.wav"), Path("out.wav")});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(ReadBytes(Path("out.wav")), AsBytes("earlier output"));

  // A rendering that fails while writing: the output name is a folder.
  fs::create_directory(Path("folder.wav"));
  fs::create_directory(Path("folder.wav/inside"));
  WriteU8Wav(Path("in.wav"), RandomBytes(10));
  const TProgramResult intoFolder = Render({Path("in.wav"), Path("folder.wav")});
  EXPECT_EQ(intoFolder.ExitCode, 2);
  EXPECT_NE(intoFolder.Err.find("cannot write OUTPUT"), std::string::npos) << intoFolder.Err;
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"500hz.wav", "folder.wav", "in.wav", "out.wav"}));
}

}  // namespace
