#include "platform/rate_adjuster.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Input frames kept for starting the resampler: more than its filter's
// reach (about 100 frames for its variable-rate filter), so that its first
// output already rests on real sound.
constexpr std::size_t kHistoryFrames = 512;
// The largest input frames per output frame asked for: sets up the filter.
constexpr double kMostInPerOut = 1.01;

}  // namespace

struct RateAdjuster::Resampler {
  soxr_t handle = nullptr;
  ~Resampler() {
    if (handle != nullptr) soxr_delete(handle);
  }
};

RateAdjuster::RateAdjuster(bool signed16, std::uint8_t channels)
    : signed16_(signed16),
      channels_(channels),
      frameBytes_(std::size_t{channels} * (signed16 ? 2u : 1u)),
      resampler_(std::make_unique<Resampler>()) {
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_error_t error = nullptr;
  resampler_->handle = soxr_create(kMostInPerOut, 1.0, channels_, &error, &io, &quality, nullptr);
  if (error != nullptr || resampler_->handle == nullptr) {
    ok_ = false;
    std::fprintf(stderr, "quarvel: cannot follow the playback clock (resampler: %s); playing at the recorded rate\n",
                 error != nullptr ? error : "not made");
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
  soxr_t soxr = resampler_->handle;
  soxr_clear(soxr);
  soxr_set_io_ratio(soxr, 1.0, 0);
  // Run the last frames passed on through it and drop what comes out, and
  // as much again as it holds back: its next output is the next input frame.
  const std::size_t frames = history_.size() / frameBytes_;
  toFloat(history_.data(), frames);
  out_.resize((frames + 64) * channels_);
  std::size_t used = 0;
  std::size_t made = 0;
  soxr_process(soxr, in_.data(), frames, &used, out_.data(), frames + 64, &made);
  // At a ratio of one each output frame is the input frame of the same
  // count (give or take the filter's own delay of under two frames).
  consumed_ = static_cast<double>(used);
  position_ = static_cast<double>(made);
  discard_ = used > made ? used - made : 0;
  inPerOut_ = 1.0;
  resampling_ = true;
}

void RateAdjuster::stopResampling(std::vector<char>& out) {
  // What the resampler still held back are the last input frames: pass them
  // on as they were, and go on from there unchanged.
  const auto held = static_cast<std::size_t>(std::max(0L, std::lround(consumed_ - position_ - double(discard_))));
  const std::size_t frames = std::min(held, history_.size() / frameBytes_);
  out.insert(out.end(), history_.end() - static_cast<std::ptrdiff_t>(frames * frameBytes_), history_.end());
  resampling_ = false;
  discard_ = 0;
}

void RateAdjuster::resample(const char* in, std::size_t frames, std::vector<char>& out) {
  soxr_t soxr = resampler_->handle;
  // Glide to the new ratio over this block rather than jump.
  const double inPerOut = 1.0 / ratio_;
  const double meanInPerOut = (inPerOut_ + inPerOut) / 2;
  inPerOut_ = inPerOut;
  soxr_set_io_ratio(soxr, inPerOut, frames);
  toFloat(in, frames);
  const std::size_t room = static_cast<std::size_t>(static_cast<double>(frames) * 1.01) + 64;
  out_.resize(room * channels_);
  std::size_t offset = 0;
  while (offset < frames) {
    std::size_t used = 0;
    std::size_t made = 0;
    if (soxr_process(soxr, in_.data() + offset * channels_, frames - offset, &used, out_.data(), room, &made) !=
        nullptr)
      break;
    offset += used;
    consumed_ += static_cast<double>(used);
    position_ += static_cast<double>(made) * meanInPerOut;
    const std::size_t dropped = std::min(discard_, made);
    discard_ -= dropped;
    fromFloat(out_.data() + dropped * channels_, made - dropped, out);
    if (used == 0 && made == 0) break;
  }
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
