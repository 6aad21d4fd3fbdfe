// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording of a source as a call program makes it with libpulse, noting
// when each piece arrives: the server hands the recorder pieces of about
// `piece` (the fragment size). With `askForLatency` the recorder also asks
// the source to run at that latency (PA_STREAM_ADJUST_LATENCY, as
// parec --latency-msec does); without it the source keeps the latency it
// runs at, and pieces come as the source delivers. 8-bit unsigned mono at
// 44100 Hz.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class PieceRecording {
 public:
  using Clock = std::chrono::steady_clock;

  PieceRecording(std::string source, std::chrono::milliseconds piece, bool askForLatency);
  ~PieceRecording();
  PieceRecording(const PieceRecording&) = delete;
  PieceRecording& operator=(const PieceRecording&) = delete;

  // False once the server refused or dropped the connection or the stream.
  bool ok() const;
  // When each piece arrived, in order.
  std::vector<Clock::time_point> arrivals() const;

 private:
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnReadable(pa_stream* stream, std::size_t bytes, void* self);
  void connectStream();
  void markFailed();

  std::string source_;
  std::chrono::milliseconds piece_;
  bool askForLatency_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  mutable std::mutex lock_;
  bool failed_ = false;
  std::vector<Clock::time_point> arrivals_;
};

// The longest time between two pieces in a row; zero for fewer than two.
std::chrono::milliseconds LargestGap(const std::vector<PieceRecording::Clock::time_point>& arrivals);
