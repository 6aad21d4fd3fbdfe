// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PCM format and the device id that both components open their device with.

#include "platform/api/mmsystem.h"
#include "wave/wave_types.h"

#include <cstdint>

// WAVE_MAPPER for wvMapper (and for any value outside the enumeration),
// 0..9 for wvDevice0..wvDevice9.
UINT DeviceIdFor(TEWDev device);

// PCM with the low 16 bits of channels and sampleBits, block align
// channels * bits div 8 (rounded toward zero), bytes per second
// block align * samples (samples per second).
WAVEFORMATEX BuildWaveFormat(std::int32_t channels, std::int32_t samples, std::int32_t sampleBits);
