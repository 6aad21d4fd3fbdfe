// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/rate_adjuster.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Input frames kept for starting and stopping the resampler; more than it
// ever holds back.
constexpr std::size_t kHistoryFrames = 64;
// Linear interpolation: each output frame lies between two input frames, so
// it holds back one frame and no more. A longer filter would hold back more
// (a windowed sinc some hundred frames), and every frame held back is one
// that comes with the next block instead, later than the playback lead
// allows. For 8-bit sound drawn out by at most a few parts in a thousand,
// the line between neighbours is as good as the samples are.
constexpr int kConverter = SRC_LINEAR;
constexpr std::size_t kConverterDelay = 1;  // its output j is input frame j - 1

}  // namespace

struct RateAdjuster::Resampler {
  SRC_STATE* handle = nullptr;
  ~Resampler() {
    if (handle != nullptr) src_delete(handle);
  }
};

RateAdjuster::RateAdjuster(bool signed16, std::uint8_t channels)
    : signed16_(signed16),
      channels_(channels),
      frameBytes_(std::size_t{channels} * (signed16 ? 2u : 1u)),
      resampler_(std::make_unique<Resampler>()) {
  int error = 0;
  resampler_->handle = src_new(kConverter, channels_, &error);
  if (resampler_->handle == nullptr) {
    ok_ = false;
    std::fprintf(stderr, "quarvel: cannot follow the playback clock (resampler: %s); playing at the recorded rate\n",
                 src_strerror(error));
  }
}

RateAdjuster::~RateAdjuster() = default;

void RateAdjuster::setRatio(double ratio) { ratio_ = ok_ ? std::clamp(ratio, 0.995, 1.005) : 1.0; }

double RateAdjuster::heldFrames() const {
  return resampling_ ? (consumed_ - position_ - static_cast<double>(discard_)) * ratio_ : 0.0;
}

void RateAdjuster::reset() {
  resampling_ = false;
  discard_ = 0;
  history_.clear();
}

void RateAdjuster::process(const char* in, std::size_t bytes, std::vector<char>& out) {
  const std::size_t frames = bytes / frameBytes_;
  if (ratio_ != 1.0 && !resampling_) startResampling();
  if (ratio_ == 1.0 && resampling_) stopResampling(out);
  if (resampling_) {
    resample(in, frames, out);
  } else {
    out.insert(out.end(), in, in + frames * frameBytes_);
  }
  remember(in, frames * frameBytes_);
}

void RateAdjuster::startResampling() {
  SRC_STATE* src = resampler_->handle;
  src_reset(src);
  // Run the last frames passed on through it and drop what comes out, and
  // as much again as it holds back: its next output is the next input frame.
  const std::size_t frames = history_.size() / frameBytes_;
  toFloat(history_.data(), frames);
  out_.resize((frames + 8) * channels_);
  SRC_DATA data{};
  data.data_in = in_.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = out_.data();
  data.output_frames = static_cast<long>(frames + 8);
  data.src_ratio = 1.0;
  if (const int error = src_process(src, &data); error != 0) {
    // Not started: this block passes unchanged, and the next one tries again.
    tellFailure(error);
    return;
  }
  const auto used = static_cast<std::size_t>(data.input_frames_used);
  const auto made = static_cast<std::size_t>(data.output_frames_gen);
  consumed_ = static_cast<double>(used);
  position_ = static_cast<double>(made) - static_cast<double>(kConverterDelay);
  discard_ = used + kConverterDelay - made;
  lastRatio_ = 1.0;
  resampling_ = true;
}

void RateAdjuster::stopResampling(std::vector<char>& out) {
  // What the resampler still held back are the last input frames: pass them
  // on as they were, and go on from there unchanged.
  const std::size_t frames = std::min(heldInputFrames(), history_.size() / frameBytes_);
  out.insert(out.end(), history_.end() - static_cast<std::ptrdiff_t>(frames * frameBytes_), history_.end());
  resampling_ = false;
  discard_ = 0;
}

std::size_t RateAdjuster::heldInputFrames() const {
  return static_cast<std::size_t>(std::max(0L, std::lround(consumed_ - position_ - double(discard_))));
}

void RateAdjuster::resample(const char* in, std::size_t frames, std::vector<char>& out) {
  SRC_STATE* src = resampler_->handle;
  toFloat(in, frames);
  // The converter glides from the last ratio to this one over the block.
  const double meanInPerOut = 2.0 / (lastRatio_ + ratio_);
  lastRatio_ = ratio_;
  const std::size_t room = static_cast<std::size_t>(static_cast<double>(frames) * 1.01) + 8;
  out_.resize(room * channels_);
  std::size_t offset = 0;
  while (offset < frames) {
    SRC_DATA data{};
    data.data_in = in_.data() + offset * channels_;
    data.input_frames = static_cast<long>(frames - offset);
    data.data_out = out_.data();
    data.output_frames = static_cast<long>(room);
    data.src_ratio = ratio_;
    if (const int error = src_process(src, &data); error != 0) {
      tellFailure(error);
      passOnAfterFailure(in, offset, frames, out);
      return;
    }
    const auto used = static_cast<std::size_t>(data.input_frames_used);
    const auto made = static_cast<std::size_t>(data.output_frames_gen);
    offset += used;
    consumed_ += static_cast<double>(used);
    position_ += static_cast<double>(made) * meanInPerOut;
    const std::size_t dropped = std::min(discard_, made);
    discard_ -= dropped;
    fromFloat(out_.data() + dropped * channels_, made - dropped, out);
    if (used == 0 && made == 0) break;
  }
  failureTold_ = false;  // a whole block went through: the next failure is news
}

void RateAdjuster::passOnAfterFailure(const char* in, std::size_t offset, std::size_t frames, std::vector<char>& out) {
  // As when it stops: the input frames it took but held back go out as
  // they were (the last of them may lie in the history), then the rest of
  // the block unchanged. The next block starts it afresh.
  const std::size_t held = heldInputFrames();
  const std::size_t fromBlock = std::min(held, offset);
  const std::size_t fromHistory = std::min(held - fromBlock, history_.size() / frameBytes_);
  out.insert(out.end(), history_.end() - static_cast<std::ptrdiff_t>(fromHistory * frameBytes_), history_.end());
  out.insert(out.end(), in + (offset - fromBlock) * frameBytes_, in + frames * frameBytes_);
  resampling_ = false;
  discard_ = 0;
}

void RateAdjuster::tellFailure(int error) {
  if (failureTold_) return;
  failureTold_ = true;
  std::fprintf(stderr, "quarvel: the resampler failed (%s); playing at the recorded rate until it works again\n",
               src_strerror(error));
}

void RateAdjuster::remember(const char* in, std::size_t bytes) {
  const std::size_t keep = kHistoryFrames * frameBytes_;
  if (bytes >= keep) {
    history_.assign(in + bytes - keep, in + bytes);
    return;
  }
  history_.insert(history_.end(), in, in + bytes);
  if (history_.size() > keep)
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - keep));
}

void RateAdjuster::toFloat(const char* in, std::size_t frames) {
  const std::size_t samples = frames * channels_;
  in_.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    if (signed16_) {
      std::int16_t v = 0;
      std::memcpy(&v, in + 2 * i, 2);
      in_[i] = static_cast<float>(v) / 32768.0f;
    } else {
      in_[i] = (static_cast<float>(static_cast<unsigned char>(in[i])) - 128.0f) / 128.0f;
    }
  }
}

void RateAdjuster::fromFloat(const float* in, std::size_t frames, std::vector<char>& out) const {
  const std::size_t samples = frames * channels_;
  const std::size_t at = out.size();
  out.resize(at + samples * (signed16_ ? 2 : 1));
  char* to = out.data() + at;
  for (std::size_t i = 0; i < samples; ++i) {
    if (signed16_) {
      const auto v = static_cast<std::int16_t>(std::clamp(std::lround(in[i] * 32768.0f), -32768L, 32767L));
      std::memcpy(to + 2 * i, &v, 2);
    } else {
      to[i] = static_cast<char>(std::clamp(std::lround(in[i] * 128.0f) + 128, 0L, 255L));
    }
  }
}
