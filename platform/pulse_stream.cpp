/*
 * Runs one libpulse stream from creation to release and leaves the buffering, flags and data
 * handling to the derived class's hooks. connect() waits on the loop until the stream leaves its
 * creating state, woken by onStateChanged, and then calls onConnected. A later loss arrives
 * through the same callback and reaches the derived class as onFailed.
 */
#include "platform/pulse_stream.h"

#include "platform/hwnd.h"
#include "platform/wave_backend.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <utility>

namespace {
// The using-declaration makes completeBuffer callable from complete() without a backend object.
struct BackendAccess : WaveBackend {
  using WaveBackend::completeBuffer;
};
}  // namespace

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, PulseDirection direction, std::int32_t handle,
                         HWND notify, PulseSampleFormat format)
    : format_(format), connection_(std::move(connection)), direction_(direction), handle_(handle), notify_(notify) {}

PulseStream::~PulseStream() {
  // After disconnect() stream_ is null, so the lock is taken only if nobody has called it yet.
  if (stream_ == nullptr) return;
  PulseLock lock(*connection_);
  disconnect();
}

void PulseStream::disconnect() {
  if (stream_ == nullptr) return;
  // Callbacks go first: the disconnect below changes the stream's state, which onStateChanged
  // would take for a failure.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseStream::complete(WAVEHDR& header) { BackendAccess::completeBuffer(header); }

MMRESULT PulseStream::connect(const std::optional<std::string>& device, PulseConnection::Clock::time_point deadline) {
  pa_sample_spec spec{};
  spec.format = format_.signed16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
  spec.rate = format_.rate;
  spec.channels = format_.channels;
  stream_ = pa_stream_new(connection_->context(), kPulseClientName, &spec, nullptr);
  if (stream_ == nullptr) return MMSYSERR_NODRIVER;
  // Set before connecting, so that a refusal wakes the wait below. On an error return stream_
  // stays set until disconnect().
  pa_stream_set_state_callback(stream_, onStateChanged, this);

  const pa_buffer_attr attr = bufferAttributes();
  const auto flags = static_cast<pa_stream_flags_t>(streamFlags());
  const char* name = device ? device->c_str() : nullptr;
  const int result = direction_ == PulseDirection::input
                         ? pa_stream_connect_record(stream_, name, &attr, flags)
                         : pa_stream_connect_playback(stream_, name, &attr, flags, nullptr, nullptr);
  if (result < 0) return MMSYSERR_NODRIVER;
  pa_stream* stream = stream_;
  connection_->waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, deadline);
  // One test for every bad end: after a timeout the stream is still creating, after a refusal it
  // has failed.
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return MMSYSERR_NODRIVER;
  // From here on a loss is reported through onFailed; before, connect's result alone tells it.
  wasReady_ = true;
  onConnected();
  return MMSYSERR_NOERROR;
}

void PulseStream::post(UINT message, WAVEHDR* header) const {
  PostMessageA(notify_, message, static_cast<WPARAM>(handle_), reinterpret_cast<LPARAM>(header));
}

// Dropping the reference does not cancel the request. A null op, from a request that could not be
// made, is ignored.
void PulseStream::sendAndForget(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

void PulseStream::onStateChanged(pa_stream* stream, void* self) {
  auto* device = static_cast<PulseStream*>(self);
  pa_threaded_mainloop_signal(device->connection_->loop(), 0);
  // failed_ lets onFailed run once at most, however many bad states follow.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || device->failed_) return;
  device->failed_ = true;
  if (device->wasReady_) device->onFailed();
}
