#include "platform/pulse_input.h"

#include "platform/pulse_latency.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cstring>
#include <utility>

PulseInput::PulseInput(std::shared_ptr<PulseConnection> connection, HWAVEIN handle, HWND notify,
                       PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex)
    : PulseStream(std::move(connection), PulseDirection::input, handle, notify, format, deviceIndex) {}

pa_buffer_attr PulseInput::bufferAttributes() const {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = format_.bytesFor(kPulseRecordFragmentUs);
  return attr;
}

unsigned PulseInput::streamFlags() const {
  // Corked until started; the fragment size sets the source's latency.
  return PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY;
}

MMRESULT PulseInput::start() {
  if (!started_) {
    if (!failed_) setCorked(false);
    started_ = true;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT PulseInput::stop() {
  if (started_ && !failed_) {
    setCorked(true);
    // What was captured before the stop must not turn up after a new start.
    sendAndForget(pa_stream_flush(stream_, nullptr, nullptr));
  }
  started_ = false;
  handBackPartlyFilled();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseInput::reset() {
  stop();
  while (!queue_.empty()) handBackFront();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseInput::add(WAVEHDR& header) {
  // A device without a stream keeps the buffer for the next one (or until
  // reset or close): handing it back at once would only bring it straight back.
  queue_.push_back(&header);
  return MMSYSERR_NOERROR;
}

// Each stream starts corked; a device started meanwhile records at once.
void PulseInput::onConnected() {
  pa_stream_set_read_callback(stream_, onReadable, this);
  if (started_) setCorked(false);
}

// The device stays started, with its buffers queued, for the next stream.
// The buffer being filled comes back with what it holds, as at a stop: the
// rest of it would be recorded after the gap, and a block that spans the
// outage is not one piece of sound.
void PulseInput::onFailed() { handBackPartlyFilled(); }

void PulseInput::onReadable(pa_stream* stream, std::size_t, void* self) {
  auto* device = static_cast<PulseInput*>(self);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    if (device->started_) device->fill(static_cast<const char*>(data), bytes);
    pa_stream_drop(stream);
  }
}

void PulseInput::fill(const char* data, std::size_t bytes) {
  const int silence = format_.signed16 ? 0 : 0x80;
  while (!queue_.empty()) {
    WAVEHDR& header = *queue_.front();
    const std::size_t take = std::min<std::size_t>(header.dwBufferLength - header.dwBytesRecorded, bytes);
    char* to = header.lpData + header.dwBytesRecorded;
    if (data != nullptr) {
      std::memcpy(to, data, take);
      data += take;
    } else {
      std::memset(to, silence, take);
    }
    header.dwBytesRecorded += static_cast<DWORD>(take);
    bytes -= take;
    if (header.dwBytesRecorded == header.dwBufferLength) handBackFront();
    if (bytes == 0) return;
  }
  // No buffer queued: the rest of what was captured is lost, as on a sound
  // card whose driver has nowhere to put it.
}

void PulseInput::handBackFront() {
  WAVEHDR* header = queue_.front();
  queue_.pop_front();
  complete(*header);
  post(MM_WIM_DATA, header);
}

void PulseInput::handBackPartlyFilled() {
  if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) handBackFront();
}

void PulseInput::setCorked(bool corked) { sendAndForget(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)); }
