// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The lowest and highest input rates the renderer converts from, in Hz. A
// rate far outside them is a damaged header rather than a recording: at 1 Hz
// a minute of input would become 44100 minutes.
inline constexpr int LowestInputRate = 1000;
inline constexpr int HighestInputRate = 768000;

// "stereo 48000 Hz -> mono 44100 Hz": what a conversion from this many
// channels at this rate to mono at 44100 Hz does. Empty for mono at 44100 Hz.
std::string DescribeConversion(int channels, int rate);

struct TSoxrDeleter {
  void operator()(struct soxr* resampler) const noexcept;
};

// Turns interleaved frames of any channel count and rate into mono samples
// at 44100 Hz: each frame becomes the mean of its channels, and libsoxr (its
// high-quality setting) converts the rate, as a stream, so that the output
// of many calls is that of one call with all the frames. Each sample is
// first limited to -1..1, a NaN taken as 0; so mono at 44100 Hz comes
// through as the 8-bit conversion would take it anyway.
class TMonoConverter {
 public:
  // Throws TRenderError when the rate is outside LowestInputRate to
  // HighestInputRate (44100 is always accepted) or libsoxr refuses it;
  // `input` names the input in that message.
  TMonoConverter(int channels, int rate, std::string input);

  // Appends to `mono` the samples of these frames (channels values each)
  // that are ready; some stay inside until later frames or Finish.
  void Convert(std::span<const double> frames, std::vector<double>& mono);
  // Appends the samples still inside, after the last frames.
  void Finish(std::vector<double>& mono);

 private:
  void Resample(const double* samples, std::size_t count, std::vector<double>& mono);

  int channels_;
  double ratio_;                                          // output samples per input sample
  std::unique_ptr<struct soxr, TSoxrDeleter> resampler_;  // none at 44100 Hz
  std::vector<double> mixed_;                             // the mean of each frame's channels
  std::string input_;
};
