// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/wave_loopback.h"

#include <algorithm>

WaveLoopback::WaveLoopback(const WaveLoopbackSettings& settings)
    : in_(*new TEnhWaveIn(&owner_)), out_(*new TEnhWaveOut(&owner_)) {
  // The owner destroys both: the player first (made last), then the recorder.
  in_.SetSamples(settings.samples);
  in_.SetMaxBuffers(settings.maxBuffers);
  in_.SetBufferSize(settings.bufferSize);
  in_.SetDevice(settings.inputDevice);
  out_.SetSamples(settings.samples);
  out_.SetDevice(settings.outputDevice);
  // Each recorded block goes straight to the player inside the recorder's callback. A block whose
  // size differs from the recorder's buffer size is counted and dropped, never played.
  in_.OnData = [this](TObject*, char* data, std::int32_t size) {
    if (size != in_.BufferSize()) {
      ++skipped_;
      return;
    }
    out_.Play(data, size);
    ++played_;
    // Sampled right after Play(), so this keeps the highest queue length seen at those moments.
    mostQueued_ = std::max(mostQueued_, out_.QueueLength());
  };
}

bool WaveLoopback::Start() {
  // Both results are stored before they are combined, so the player is opened even when the
  // recorder fails to start.
  const bool recording = in_.Start();
  const bool playing = out_.Open();
  return recording && playing;
}

void WaveLoopback::Stop() {
  // The recorder stops first because its OnData handler feeds the player.
  in_.Stop();
  out_.Close();
}
