// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays recorded frames a little faster or slower than they were recorded,
// to follow a playback clock that runs apart (see DriftFollower). At a ratio
// of exactly one the bytes pass unchanged; otherwise a variable-rate
// resampler (libsamplerate's linear converter) makes `ratio` output frames
// of each input frame.
// Switching between the two keeps the sound continuous: the resampler starts
// from the last frames passed on, and when it stops, the frames it still
// held back are passed on from those last frames again. Should the
// resampler fail, the rest of the block passes unchanged in the same way and
// the next block tries it again; the failure is told on stderr once, and
// again only after a block went through it whole.
//
// 8-bit unsigned or 16-bit signed little-endian PCM, interleaved channels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RateAdjuster {
 public:
  RateAdjuster(bool signed16, std::uint8_t channels);
  ~RateAdjuster();
  RateAdjuster(const RateAdjuster&) = delete;
  RateAdjuster& operator=(const RateAdjuster&) = delete;

  // Output frames per input frame from the next input on, within 1 +- 0.5 %;
  // exactly 1.0 passes the bytes unchanged.
  void setRatio(double ratio);
  // Appends what `bytes` of input (whole frames) become to `out`.
  void process(const char* in, std::size_t bytes, std::vector<char>& out);
  // Output frames the resampler holds back for now (its delay): 0 while the
  // bytes pass unchanged.
  double heldFrames() const;
  // Forgets the past: the next input starts afresh, unchanged.
  void reset();

 private:
  struct Resampler;

  void startResampling();
  void stopResampling(std::vector<char>& out);
  // Input frames the resampler took and has not made output of yet.
  std::size_t heldInputFrames() const;
  void resample(const char* in, std::size_t frames, std::vector<char>& out);
  // The resampler failed after taking `offset` of the block's `frames`:
  // passes on what it held back and the rest of the block unchanged.
  void passOnAfterFailure(const char* in, std::size_t offset, std::size_t frames, std::vector<char>& out);
  void tellFailure(int error);
  void remember(const char* in, std::size_t bytes);
  void toFloat(const char* in, std::size_t frames);
  void fromFloat(const float* in, std::size_t frames, std::vector<char>& out) const;

  const bool signed16_;
  const std::uint8_t channels_;
  const std::size_t frameBytes_;
  std::unique_ptr<Resampler> resampler_;
  bool ok_ = true;  // the resampler could be made; if not, the bytes always pass unchanged
  bool resampling_ = false;
  bool failureTold_ = false;  // the resampler's current failure was told on stderr
  double ratio_ = 1.0;
  std::size_t discard_ = 0;  // output frames still to drop so that the start joins on
  // Since the resampler started, in input frames: what it was given, and
  // where in that its next output frame lies.
  double consumed_ = 0;
  double position_ = 0;
  double lastRatio_ = 1.0;     // the ratio it was last given
  std::vector<char> history_;  // the last input frames, as given
  std::vector<float> in_;      // scratch: input as float
  std::vector<float> out_;     // scratch: output as float
};
