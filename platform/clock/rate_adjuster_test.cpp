// SPDX-License-Identifier: GPL-3.0-or-later
// The rate adjuster: unchanged bytes at a ratio of one, the asked-for number
// of frames otherwise, no jump in the sound where it starts or stops
// resampling, and none where the resampler fails.
#include "platform/clock/rate_adjuster.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What the converter does when the adjuster calls it (see src_process
// below). A start runs the last frames through it at a ratio of one; the
// steps on a block have another ratio.
enum class Converter { works, startFails, blockFails, takesHalfThenFails };
Converter gConverter = Converter::works;
int gBlockSteps = 0;                 // the block's steps so far; the test clears it before each block
constexpr int kConverterError = 22;  // the library's number for its internal state found trampled on

}  // namespace

// Takes the place of the library's converter step in this program (the
// adjuster's call binds here; the library's is found behind it), so that a
// test can make the converter fail, which no input does by itself.
extern "C" int src_process(SRC_STATE* state, SRC_DATA* data) {
  using Step = int (*)(SRC_STATE*, SRC_DATA*);
  static const auto real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "src_process"));
  if (real == nullptr) std::abort();  // the library is not linked dynamically: nothing to stand in front of
  if (data->src_ratio == 1.0) return gConverter == Converter::startFails ? kConverterError : real(state, data);
  const int step = gBlockSteps++;
  switch (gConverter) {
    case Converter::works:
    case Converter::startFails:
      return real(state, data);
    case Converter::blockFails:
      return kConverterError;
    case Converter::takesHalfThenFails:
      if (step > 0) return kConverterError;
      // Half the block into half the room: the ratio glides over the
      // half as it would over the whole.
      data->input_frames /= 2;
      data->output_frames /= 2;
      return real(state, data);
  }
  return real(state, data);
}

namespace {

constexpr std::size_t kBlockFrames = 2048;

struct Layout {
  std::string name;
  bool signed16;
  std::uint8_t channels;
  std::size_t frameBytes() const { return std::size_t{channels} * (signed16 ? 2u : 1u); }
};

const Layout kLayouts[] = {{"u8_mono", false, 1}, {"s16_stereo", true, 2}};

// A slow sine (the same on every channel) as bytes; `phase` in frames.
std::vector<char> Sine(const Layout& l, std::size_t firstFrame, std::size_t frames) {
  std::vector<char> out(frames * l.frameBytes());
  for (std::size_t f = 0; f < frames; ++f) {
    const double v = 0.6 * std::sin(2 * M_PI * 220.0 * double(firstFrame + f) / 44100.0);
    for (std::size_t c = 0; c < l.channels; ++c) {
      const std::size_t i = f * l.channels + c;
      if (l.signed16) {
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
        std::memcpy(out.data() + 2 * i, &s, 2);
      } else {
        out[i] = static_cast<char>(std::lround(v * 127) + 128);
      }
    }
  }
  return out;
}

// The first channel of frame f, as a fraction of full scale.
double Sample(const Layout& l, const std::vector<char>& bytes, std::size_t f) {
  if (l.signed16) {
    std::int16_t s = 0;
    std::memcpy(&s, bytes.data() + f * l.frameBytes(), 2);
    return s / 32768.0;
  }
  return (static_cast<unsigned char>(bytes[f * l.frameBytes()]) - 128) / 128.0;
}

// The largest step between neighbouring frames of the first channel.
double LargestStep(const Layout& l, const std::vector<char>& bytes) {
  double worst = 0;
  for (std::size_t f = 1; f < bytes.size() / l.frameBytes(); ++f)
    worst = std::max(worst, std::abs(Sample(l, bytes, f) - Sample(l, bytes, f - 1)));
  return worst;
}

// The sine's largest step between frames, and a margin for rounding.
const double kSineStep = 0.6 * 2 * M_PI * 220.0 / 44100.0 + 2.0 / 128;

class RateAdjusterLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(RateAdjusterLayout, RatioOnePassesTheBytesUnchanged) {
  const Layout& l = GetParam();
  RateAdjuster adjuster(l.signed16, l.channels);
  std::minstd_rand random(3);
  std::vector<char> in(kBlockFrames * l.frameBytes() * 20);
  for (char& b : in) b = static_cast<char>(random());
  std::vector<char> out;
  adjuster.setRatio(1.0);
  for (std::size_t at = 0; at < in.size(); at += kBlockFrames * l.frameBytes())
    adjuster.process(in.data() + at, kBlockFrames * l.frameBytes(), out);
  EXPECT_EQ(out, in);
  EXPECT_EQ(adjuster.heldFrames(), 0.0);
}

// Each ratio in turn over 100 blocks: the output frames made, plus those
// held back, are the input frames times the ratio (the first block glides
// there from one), to within a frame or two.
TEST_P(RateAdjusterLayout, MakesTheAskedForNumberOfFrames) {
  const Layout& l = GetParam();
  for (const double ppm : {1000.0, -1000.0, 300.0, -300.0, 5000.0}) {
    RateAdjuster adjuster(l.signed16, l.channels);
    std::vector<char> out;
    std::size_t inFrames = 0;
    adjuster.setRatio(1 + ppm * 1e-6);
    for (int b = 0; b < 100; ++b) {
      adjuster.process(Sine(l, inFrames, kBlockFrames).data(), kBlockFrames * l.frameBytes(), out);
      inFrames += kBlockFrames;
    }
    ASSERT_EQ(out.size() % l.frameBytes(), 0u);
    const std::size_t frames = out.size() / l.frameBytes();
    const double made = static_cast<double>(frames) + adjuster.heldFrames();
    const double expected = double(inFrames) * (1 + ppm * 1e-6) - kBlockFrames * ppm * 1e-6 / 2;
    EXPECT_NEAR(made, expected, 2.0) << ppm << " ppm";
    // Whatever it holds back comes with the next block, later than the
    // playback lead may allow: no more than a frame or two.
    EXPECT_LE(adjuster.heldFrames(), 2.0) << ppm << " ppm";
  }
}

// Unchanged, then resampling at +-2000 ppm, then unchanged again: the sound
// goes on without a jump (no step larger than the sine's own, give or take
// rounding), and once back at one, every byte is the input's again.
TEST_P(RateAdjusterLayout, StartsAndStopsWithoutAJump) {
  const Layout& l = GetParam();
  for (const double ppm : {2000.0, -2000.0}) {
    RateAdjuster adjuster(l.signed16, l.channels);
    std::vector<char> out;
    std::size_t inFrames = 0;
    std::vector<char> lastIn;
    for (int b = 0; b < 30; ++b) {
      adjuster.setRatio(b >= 5 && b < 20 ? 1 + ppm * 1e-6 : 1.0);
      lastIn = Sine(l, inFrames, kBlockFrames);
      adjuster.process(lastIn.data(), kBlockFrames * l.frameBytes(), out);
      inFrames += kBlockFrames;
    }
    const std::size_t frames = out.size() / l.frameBytes();
    EXPECT_LE(LargestStep(l, out), kSineStep) << ppm << " ppm";
    // 15 blocks at the ratio (the first gliding there): about 59 frames more
    // or fewer, nothing lost.
    EXPECT_NEAR(double(frames), double(inFrames) + 14.5 * kBlockFrames * ppm * 1e-6, 2.0) << ppm << " ppm";
    const std::vector<char> tail(out.end() - static_cast<std::ptrdiff_t>(lastIn.size()), out.end());
    EXPECT_EQ(tail, lastIn) << ppm << " ppm";
  }
}

struct ConverterFailure {
  const char* what;
  Converter converter;
  std::size_t passedFrom;  // the frame of a failing block from which on it comes out unchanged
  // What the resampled parts add, in blocks at the ratio, to within half a
  // block (2 frames): none of the failing blocks' frames is lost.
  double gain;
};

class RateAdjusterFailure : public ::testing::TestWithParam<ConverterFailure> {
 protected:
  void TearDown() override { gConverter = Converter::works; }
};

// A resampler that fails for five blocks, works for five, fails for five
// again and then works; before each outage the ratio is one for a block, so
// that every failing block starts it afresh. The failing blocks come out
// unchanged from where it failed, the sound goes on without a jump and
// without a frame lost, and each of the two outages is told once.
TEST_P(RateAdjusterFailure, PassesTheRestOfTheBlockUnchangedAndTellsOncePerOutage) {
  const ConverterFailure& c = GetParam();
  const auto fails = [](int block) { return (block >= 5 && block < 10) || (block >= 15 && block < 20); };
  const std::string told = std::string("quarvel: the resampler failed (") + src_strerror(kConverterError) +
                           "); playing at the recorded rate until it works again\n";
  for (const Layout& l : kLayouts) {
    for (const double ppm : {2000.0, -2000.0}) {
      SCOPED_TRACE(l.name + " at " + std::to_string(ppm) + " ppm");
      RateAdjuster adjuster(l.signed16, l.channels);
      std::vector<char> out;
      // Each failing block from where it failed, and the frame of the input
      // where that lies.
      std::vector<std::pair<std::size_t, std::vector<char>>> unchanged;
      std::size_t inFrames = 0;
      ::testing::internal::CaptureStderr();
      for (int b = 0; b < 30; ++b) {
        const std::vector<char> in = Sine(l, inFrames, kBlockFrames);
        adjuster.setRatio(b == 4 || b == 14 ? 1.0 : 1 + ppm * 1e-6);
        gConverter = fails(b) ? c.converter : Converter::works;
        gBlockSteps = 0;
        adjuster.process(in.data(), in.size(), out);
        if (fails(b)) {
          unchanged.emplace_back(
              inFrames + c.passedFrom,
              std::vector<char>(in.begin() + std::ptrdiff_t(c.passedFrom * l.frameBytes()), in.end()));
        }
        inFrames += kBlockFrames;
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), told + told);
      // Near where it was due: the resampled parts before it moved it by
      // up to 19 blocks at 2000 ppm, 78 frames. The sine repeats every 2205
      // frames, so the same bytes lie that far away too.
      constexpr std::size_t kNear = 100;
      for (const auto& [due, bytes] : unchanged) {
        const auto from = out.begin() + std::ptrdiff_t((due - kNear) * l.frameBytes());
        const auto found = std::search(from, out.end(), bytes.begin(), bytes.end());
        EXPECT_LE(found - from, std::ptrdiff_t(2 * kNear * l.frameBytes()))
            << "the failing block from input frame " << due << " did not come out unchanged";
      }
      ASSERT_EQ(out.size() % l.frameBytes(), 0u);
      EXPECT_LE(LargestStep(l, out), kSineStep);
      const std::size_t frames = out.size() / l.frameBytes();
      const double gain =
          (static_cast<double>(frames) + adjuster.heldFrames() - double(inFrames)) / (kBlockFrames * ppm * 1e-6);
      EXPECT_NEAR(gain, c.gain, 0.5);
    }
  }
}

// 16.5 blocks resampled in three runs (4, 4 and 10 blocks, the first of each
// gliding there from one); where the converter takes half a block before it
// fails, that half of each failing block too, gliding there: a quarter each.
INSTANTIATE_TEST_SUITE_P(Table, RateAdjusterFailure,
                         ::testing::Values(ConverterFailure{"start_fails", Converter::startFails, 0, 16.5},
                                           ConverterFailure{"block_fails", Converter::blockFails, 0, 16.5},
                                           ConverterFailure{"takes_half_then_fails", Converter::takesHalfThenFails,
                                                            kBlockFrames / 2, 19.0}),
                         [](const auto& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(Layouts, RateAdjusterLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
