// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/mono_conversion.h"

#include "tools/render/render_error.h"
#include "tools/render/sound_file_stream.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A sample limited to full scale, NaN as silence. The 8-bit conversion does
// the same at the end; done before mixing and filtering, a NaN or an
// infinity cannot spread over the other channel or over the filter's length
// of output, nor a float sample far beyond full scale ring around itself.
double Limited(double sample) noexcept { return std::isnan(sample) ? 0.0 : std::clamp(sample, -1.0, 1.0); }

}  // namespace

void TSoxrDeleter::operator()(soxr* resampler) const noexcept { soxr_delete(resampler); }

std::string DescribeConversion(int channels, int rate) {
  if (channels == 1 && rate == RenderSampleRate) return {};
  const std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
  return layout + " " + std::to_string(rate) + " Hz -> mono " + std::to_string(RenderSampleRate) + " Hz";
}

TMonoConverter::TMonoConverter(int channels, int rate, std::string input)
    : channels_(channels), ratio_(static_cast<double>(RenderSampleRate) / rate), input_(std::move(input)) {
  if (rate == RenderSampleRate) return;
  if (rate < LowestInputRate || rate > HighestInputRate)
    throw TRenderError(input_ + " is at " + std::to_string(rate) + " Hz; the renderer converts from " +
                       std::to_string(LowestInputRate) + " to " + std::to_string(HighestInputRate) + " Hz");
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  resampler_.reset(soxr_create(rate, RenderSampleRate, 1, &error, &io, &quality, nullptr));
  if (error != nullptr)
    throw TRenderError("cannot convert " + input_ + " from " + std::to_string(rate) + " Hz: " + error);
}

void TMonoConverter::Convert(std::span<const double> frames, std::vector<double>& mono) {
  const auto channels = static_cast<std::size_t>(channels_);
  const std::size_t count = frames.size() / channels;
  mixed_.resize(count);
  for (std::size_t frame = 0; frame < count; ++frame) {
    double sum = 0.0;
    for (std::size_t channel = 0; channel < channels; ++channel) sum += Limited(frames[frame * channels + channel]);
    mixed_[frame] = sum / channels_;
  }
  if (resampler_ == nullptr) mono.insert(mono.end(), mixed_.begin(), mixed_.end());
  else Resample(mixed_.data(), count, mono);
}

void TMonoConverter::Finish(std::vector<double>& mono) {
  if (resampler_ != nullptr) Resample(nullptr, 0, mono);
}

// Feeds `count` samples (none: the end of the input) and collects what
// libsoxr gives back, until it has taken all of them and gives no more.
void TMonoConverter::Resample(const double* samples, std::size_t count, std::vector<double>& mono) {
  const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 1024;
  for (;;) {
    const std::size_t start = mono.size();
    mono.resize(start + room);
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error = soxr_process(resampler_.get(), samples, count, &taken, mono.data() + start, room, &made);
    mono.resize(start + made);
    if (error != nullptr) throw TRenderError("cannot convert " + input_ + ": " + error);
    samples += taken;
    count -= taken;
    if (count == 0 && made < room) return;
  }
}
