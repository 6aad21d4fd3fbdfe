// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/piece_recording.h"

#include <pulse/context.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Records from a PulseAudio source on libpulse's own thread and keeps the time of each delivery,
// not the samples. The constructor starts the connection and returns without waiting for it; once
// the context is ready, its state callback creates the stream, whose read callback adds the
// arrival times. The failure flag and the arrival list are shared between that thread and the
// caller, and lock_ guards both.
constexpr std::uint32_t kRate = 44100;

}  // namespace

PieceRecording::PieceRecording(std::string source, std::chrono::milliseconds piece, bool askForLatency)
    : source_(std::move(source)), piece_(piece), askForLatency_(askForLatency), loop_(pa_threaded_mainloop_new()) {
  if (loop_ == nullptr) {
    markFailed();
    return;
  }
  // Holding the loop's lock through the set-up keeps the callbacks from running on the loop's
  // thread until the constructor has finished with the context.
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quarvel Audio DSP piece recording");
  pa_context_set_state_callback(context_, &PieceRecording::OnContextState, this);
  // PA_CONTEXT_NOAUTOSPAWN makes the connection fail when no server runs, instead of starting one.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0)
    markFailed();
  pa_threaded_mainloop_unlock(loop_);
}

PieceRecording::~PieceRecording() {
  if (loop_ == nullptr) return;
  // The loop stops first, so that no callback can run on this object while the stream and the
  // context are taken down. This must be called without the loop's lock, since it waits for the
  // thread to end.
  pa_threaded_mainloop_stop(loop_);
  if (stream_ != nullptr) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  pa_threaded_mainloop_free(loop_);
}

bool PieceRecording::ok() const {
  std::lock_guard guard(lock_);
  return !failed_;
}

std::vector<PieceRecording::Clock::time_point> PieceRecording::arrivals() const {
  std::lock_guard guard(lock_);
  return arrivals_;
}

void PieceRecording::OnContextState(pa_context* context, void* self) {
  auto* recording = static_cast<PieceRecording*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    // The states on the way to ready count as good and need no action, so a connection still being
    // made is not taken for a failure.
    recording->connectStream();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    recording->markFailed();
  }
}

void PieceRecording::connectStream() {
  const pa_sample_spec spec{PA_SAMPLE_U8, kRate, 1};
  stream_ = pa_stream_new(context_, "piece recording", &spec, nullptr);
  if (stream_ == nullptr) {
    markFailed();
    return;
  }
  pa_stream_set_state_callback(stream_, &PieceRecording::OnStreamState, this);
  pa_stream_set_read_callback(stream_, &PieceRecording::OnReadable, this);
  pa_buffer_attr attributes{};
  // The value -1 becomes the largest 32-bit number, which leaves the choice to the server; only
  // fragsize is set here.
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  // A sample is one byte and there is one channel, so bytes equal samples: a piece of 20 ms is
  // 44100 * 20 / 1000 = 882 bytes.
  attributes.fragsize = static_cast<std::uint32_t>(kRate * piece_.count() / 1000);
  const auto flags = askForLatency_ ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_NOFLAGS;
  if (pa_stream_connect_record(stream_, source_.c_str(), &attributes, flags) < 0) markFailed();
}

void PieceRecording::OnStreamState(pa_stream* stream, void* self) {
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PieceRecording*>(self)->markFailed();
}

void PieceRecording::markFailed() {
  std::lock_guard guard(lock_);
  failed_ = true;
}

void PieceRecording::OnReadable(pa_stream* stream, std::size_t /*bytes*/, void* self) {
  auto* recording = static_cast<PieceRecording*>(self);
  // The time is taken before the data is drained and the lock awaited, so neither delays the noted
  // arrival.
  const auto now = Clock::now();
  const void* data = nullptr;
  std::size_t length = 0;
  // Everything readable now came as one delivery.
  bool delivered = false;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
    // Until a fragment is dropped, the next peek would return the same one again.
    pa_stream_drop(stream);
    delivered = true;
  }
  if (!delivered) return;
  std::lock_guard guard(recording->lock_);
  recording->arrivals_.push_back(now);
}

std::chrono::milliseconds LargestGap(const std::vector<PieceRecording::Clock::time_point>& arrivals) {
  std::chrono::milliseconds largest{0};
  // Starting at 1 gives each arrival a predecessor. The cast cuts off fractions, so a gap of 20.9
  // ms counts as 20.
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    largest = std::max(largest, std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]));
  return largest;
}
