// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_format.h"

#include <pulse/sample.h>

#include <algorithm>

// Accepts only 8-bit or 16-bit PCM that libpulse also finds valid, and yields the layout from
// which buffer times become byte counts.
std::optional<PulseSampleFormat> ToPulseFormat(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return std::nullopt;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return std::nullopt;
  pa_sample_spec spec{};
  spec.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  spec.rate = format.nSamplesPerSec;
  // Checked before the narrowing cast, which would turn 258 channels into 2.
  if (format.nChannels > PA_CHANNELS_MAX) return std::nullopt;
  spec.channels = static_cast<std::uint8_t>(format.nChannels);
  if (pa_sample_spec_valid(&spec) == 0) return std::nullopt;
  return PulseSampleFormat{spec.format == PA_SAMPLE_S16LE, spec.channels, spec.rate};
}

std::uint32_t PulseSampleFormat::bytesFor(std::uint32_t microseconds) const {
  // The product needs 64 bits: 2000000 microseconds at 44100 Hz make 88.2 billion before the
  // division, which rounds down.
  const std::uint64_t frames = static_cast<std::uint64_t>(rate) * microseconds / 1000000u;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(frames, 1) * frameBytes());
}
