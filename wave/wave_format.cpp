// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_format.h"

UINT DeviceIdFor(TEWDev device) {
  if (device >= wvDevice0 && device <= wvDevice9) return static_cast<UINT>(device - wvDevice0);
  return WAVE_MAPPER;
}

WAVEFORMATEX BuildWaveFormat(std::int32_t channels, std::int32_t samples, std::int32_t sampleBits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(samples);
  format.wBitsPerSample = static_cast<WORD>(sampleBits);
  // The product is taken as a 32-bit signed value (it wraps for 65535 x 65535)
  // and divided rounding toward zero; only its low 16 bits are kept.
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(format.nChannels) *
                                                 static_cast<std::uint32_t>(format.wBitsPerSample));
  format.nBlockAlign = static_cast<WORD>(product / 8);
  format.nAvgBytesPerSec = static_cast<DWORD>(format.nBlockAlign) * format.nSamplesPerSec;
  format.cbSize = 0;
  return format;
}
