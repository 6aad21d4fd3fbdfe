// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder wired straight to the player, with no effects: every full
// block that the recorder hands over is played at once, as the main window's
// data handler does with effects. Used to measure the device path on its own.
// Lives on the user-interface thread; needs its event loop running.

#include "wave/enhwave.h"

#include <cstdint>

struct WaveLoopbackSettings {
  std::int32_t samples = 44100;  // per second
  std::int32_t maxBuffers = 6;
  std::int32_t bufferSize = 2048;  // bytes
  TEWDev inputDevice = wvMapper;
  TEWDev outputDevice = wvMapper;
};

class WaveLoopback {
 public:
  explicit WaveLoopback(const WaveLoopbackSettings& settings = {});

  // The recorder's Start, then the player's Open; true when both worked.
  bool Start();
  // The recorder's Stop, then the player's Close.
  void Stop();

  // Blocks passed on to the player, and blocks left out for a wrong size.
  std::uint64_t blocksPlayed() const { return played_; }
  std::uint64_t blocksSkipped() const { return skipped_; }
  // The longest the player's queue has been right after a block went in.
  std::int32_t mostQueued() const { return mostQueued_; }
  const TEnhWaveIn& recorder() const { return in_; }
  const TEnhWaveOut& player() const { return out_; }

 private:
  TComponent owner_{nullptr};
  TEnhWaveIn& in_;
  TEnhWaveOut& out_;
  std::uint64_t played_ = 0;
  std::uint64_t skipped_ = 0;
  std::int32_t mostQueued_ = 0;
};
