// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device choice and PCM format properties that the recorder and the
// player share. Each setter stores its value and does nothing else; the
// values take effect at the next open.

#include "platform/api/mmsystem.h"
#include "wave/wave_format.h"
#include "wave/wave_types.h"

#include <cstdint>

class WaveDeviceSettings {
 public:
  std::int32_t channels() const { return channels_; }
  void SetChannels(std::int32_t value) { channels_ = value; }
  std::int32_t samples() const { return samples_; }  // samples per second
  void SetSamples(std::int32_t value) { samples_ = value; }
  std::int32_t SampleBits() const { return sampleBits_; }
  void SetSampleBits(std::int32_t value) { sampleBits_ = value; }
  TEWDev device() const { return device_; }
  void SetDevice(TEWDev value) { device_ = value; }

 protected:
  // What the next open passes: the device id and the format.
  UINT OpenDeviceId() const { return DeviceIdFor(device_); }
  WAVEFORMATEX OpenFormat() const { return BuildWaveFormat(channels_, samples_, sampleBits_); }

 private:
  std::int32_t channels_ = 1;
  std::int32_t samples_ = 8000;
  std::int32_t sampleBits_ = 8;
  TEWDev device_ = wvMapper;
};
