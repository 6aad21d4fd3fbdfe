// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocking playback and recording on the sound server, each on a thread of
// its own, for tests and measurements that feed a sink or listen to a source
// beside the program. 8-bit unsigned samples at 44100 Hz.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays bytes into a sink (empty name: the default sink), then drains.
class SimplePlayback {
 public:
  SimplePlayback(std::string sink, std::vector<std::uint8_t> bytes, std::uint8_t channels = 1);
  ~SimplePlayback();  // waits until the playback thread has ended
  SimplePlayback(const SimplePlayback&) = delete;
  SimplePlayback& operator=(const SimplePlayback&) = delete;

  bool finished() const { return finished_; }
  // False when the server refused the stream or a write failed.
  bool ok() const { return ok_; }

 private:
  void run(const std::string& sink, std::vector<std::uint8_t> bytes, std::uint8_t channels);

  std::atomic<bool> finished_{false};
  std::atomic<bool> ok_{true};
  std::thread thread_;
};

// Records from a source from construction until stop() or destruction.
class SimpleRecording {
 public:
  SimpleRecording(std::string source, std::uint8_t channels = 1);
  ~SimpleRecording();
  SimpleRecording(const SimpleRecording&) = delete;
  SimpleRecording& operator=(const SimpleRecording&) = delete;

  // Ends the recording and returns everything recorded.
  std::vector<std::uint8_t> stop();
  // A copy of what has been recorded so far.
  std::vector<std::uint8_t> snapshot() const;
  std::size_t size() const;
  bool ok() const { return ok_; }

 private:
  void run(const std::string& source, std::uint8_t channels);

  std::atomic<bool> stopping_{false};
  std::atomic<bool> ok_{true};
  mutable std::mutex lock_;
  std::vector<std::uint8_t> bytes_;
  std::thread thread_;
};
