// The rate adjuster: unchanged bytes at a ratio of one, the asked-for number
// of frames otherwise, and no jump in the sound where it starts or stops
// resampling.
#include "platform/rate_adjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
    // The sine's largest step between frames, and a margin for rounding.
    const double largestStep = 0.6 * 2 * M_PI * 220.0 / 44100.0 + 2.0 / 128;
    double worst = 0;
    for (std::size_t f = 1; f < frames; ++f)
      worst = std::max(worst, std::abs(Sample(l, out, f) - Sample(l, out, f - 1)));
    EXPECT_LE(worst, largestStep) << ppm << " ppm";
    // 15 blocks at the ratio (the first gliding there): about 59 frames more
    // or fewer, nothing lost.
    EXPECT_NEAR(double(frames), double(inFrames) + 14.5 * kBlockFrames * ppm * 1e-6, 2.0) << ppm << " ppm";
    const std::vector<char> tail(out.end() - static_cast<std::ptrdiff_t>(lastIn.size()), out.end());
    EXPECT_EQ(tail, lastIn) << ppm << " ppm";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RateAdjusterLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
