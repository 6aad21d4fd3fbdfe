// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/pulse_simple_io.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>
#include <utility>

namespace {

// Runs each stream with blocking calls on a thread that the constructor starts, and tells the
// owner how it went through atomic flags. Playback writes all its bytes, drains and then sets
// finished_. Recording appends short reads to bytes_ under lock_ until stop() sets stopping_ and
// joins the thread.
constexpr std::uint32_t kRate = 44100;
// Read in pieces of about 5 ms, so that stop() answers quickly.
constexpr std::size_t kPieceFrames = 220;
// Ask the server for a long fragment (100 ms): a short one would make the
// probe sink render in short periods and so change the very timing that a
// measurement looks at.
constexpr std::uint32_t kFragmentFrames = 4410;

pa_simple* OpenSimple(const std::string& device, pa_stream_direction_t direction, std::uint8_t channels) {
  pa_sample_spec spec{PA_SAMPLE_U8, kRate, channels};
  pa_buffer_attr attr{};
  // All ones leaves a value to the server; only fragsize is asked for.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // Counted in bytes, one per 8-bit sample: two channels make 8820.
  attr.fragsize = static_cast<std::uint32_t>(kFragmentFrames * channels);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "Quarvel Audio DSP probe", direction, device.empty() ? nullptr : device.c_str(),
                               direction == PA_STREAM_PLAYBACK ? "probe playback" : "probe recording", &spec, nullptr,
                               &attr, &error);
  if (s == nullptr) std::fprintf(stderr, "simple io on '%s': %s\n", device.c_str(), pa_strerror(error));
  return s;
}

}  // namespace

// thread_ is declared last in the class, so the flags that run() writes exist before the thread
// starts.
SimplePlayback::SimplePlayback(std::string sink, std::vector<std::uint8_t> bytes, std::uint8_t channels)
    : thread_(&SimplePlayback::run, this, std::move(sink), std::move(bytes), channels) {}

SimplePlayback::~SimplePlayback() { thread_.join(); }

void SimplePlayback::run(const std::string& sink, std::vector<std::uint8_t> bytes, std::uint8_t channels) {
  pa_simple* s = OpenSimple(sink, PA_STREAM_PLAYBACK, channels);
  int error = 0;
  // The first step that fails skips the rest.
  if (s == nullptr || pa_simple_write(s, bytes.data(), bytes.size(), &error) < 0 || pa_simple_drain(s, &error) < 0)
    ok_ = false;
  if (s != nullptr) pa_simple_free(s);
  // Set last and after a failure too, so once finished() is true, ok() is final.
  finished_ = true;
}

SimpleRecording::SimpleRecording(std::string source, std::uint8_t channels)
    : thread_(&SimpleRecording::run, this, std::move(source), channels) {}

SimpleRecording::~SimpleRecording() { stop(); }

std::vector<std::uint8_t> SimpleRecording::stop() {
  stopping_ = true;
  // The destructor calls stop() again after an explicit stop(); by then there is nothing to join.
  if (thread_.joinable()) thread_.join();
  std::lock_guard guard(lock_);
  return bytes_;
}

std::vector<std::uint8_t> SimpleRecording::snapshot() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::size_t SimpleRecording::size() const {
  std::lock_guard guard(lock_);
  return bytes_.size();
}

void SimpleRecording::run(const std::string& source, std::uint8_t channels) {
  pa_simple* s = OpenSimple(source, PA_STREAM_RECORD, channels);
  if (s == nullptr) {
    ok_ = false;
    return;
  }
  std::vector<std::uint8_t> piece(kPieceFrames * channels);
  int error = 0;
  while (!stopping_) {
    if (pa_simple_read(s, piece.data(), piece.size(), &error) < 0) {
      ok_ = false;
      break;
    }
    // Locked only after the blocking read, so that snapshot() and size() need not wait for sound
    // to arrive.
    std::lock_guard guard(lock_);
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
  }
  pa_simple_free(s);
}
