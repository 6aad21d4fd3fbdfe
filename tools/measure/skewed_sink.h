// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A playback device on the probe rig whose clock runs apart from the rig's
// own: a pipe sink on the sound server, read by a thread of this object at
// (1 + ppm / 10^6) times 44100 frames a second. That reading is the device's
// clock: the server renders into the pipe only as fast as it is emptied.
// What the thread reads goes on into pspk at the rig's own 44100 frames a
// second, each output frame the read frame nearest its time (one dropped or
// repeated every 10^6 / ppm frames), so that a recording of probe.monitor
// shows the output of the skewed device on the rig's clock, beside the input.
// At 0 ppm every byte goes through unchanged.
//
// The pipe carries 32-bit float frames of 16 channels, so that the server
// hands over small pieces (a page: 64 frames, 1.5 ms) and the device's
// clock is fine-grained, as with a sound card whose period is short; the
// first channel is passed on.

#include "tools/measure/pipe_device.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

class SkewedSink {
 public:
  // Loads the pipe sink `name` (its pipe in `folder`) and starts reading it.
  SkewedSink(double ppm, const std::string& folder, std::string name = "skewed", std::string forwardTo = "pspk");
  ~SkewedSink();  // stops reading and unloads the sink
  SkewedSink(const SkewedSink&) = delete;
  SkewedSink& operator=(const SkewedSink&) = delete;

  // The pipe sink: its name, and whether loading, reading or passing on
  // failed.
  const PipeDevice& device() const { return device_; }
  // Frames read from the pipe so far, and how often the server had not yet
  // rendered what was due (it catches up over the next ticks; only after
  // 50 ms behind does the device play silence instead).
  std::uint64_t framesRead() const { return framesRead_; }
  std::uint64_t lateReads() const { return lateReads_; }

 private:
  // The device's clock: reads the pipe at the skewed pace.
  void run(double ppm, const std::string& forwardTo);
  // Plays what run() passes on, on a thread of its own so that the
  // device's clock never waits for it.
  void forward(pa_simple* out, const std::string& sink);

  PipeDevice device_;
  std::atomic<std::uint64_t> framesRead_{0};
  std::atomic<std::uint64_t> lateReads_{0};
  std::mutex onwardLock_;
  std::condition_variable onwardReady_;
  std::vector<std::uint8_t> onward_;  // passed on, not yet played
  std::thread thread_;
};
