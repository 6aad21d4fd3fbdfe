#include "platform/pulse_output.h"

#include "platform/pulse_latency.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cstdint>
#include <utility>

PulseOutput::PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify,
                         PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex)
    : PulseStream(std::move(connection), PulseDirection::output, handle, notify, format, deviceIndex) {}

pa_buffer_attr PulseOutput::bufferAttributes() const {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = format_.bytesFor(kPulsePlaybackTargetUs);
  // No prebuffering: the read position runs on through an underrun, so late
  // data falls behind it and is dropped instead of delaying what follows.
  attr.prebuf = 0;
  attr.minreq = format_.bytesFor(kPulsePlaybackRequestUs);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

// No latency adjustment: tlength and minreq above set the sink's period
// themselves (see pulse_latency.h), and the lead sets how far ahead playback
// runs.
unsigned PulseOutput::streamFlags() const { return 0; }

void PulseOutput::onConnected() {
  // A new stream (the first, or one after a reconnect) has a read position
  // of its own: the next block fixes the lag on it.
  anchored_ = false;
  carry_.clear();
}

MMRESULT PulseOutput::write(WAVEHDR& header) {
  if (!failed_) send(header.lpData, header.dwBufferLength);
  complete(header);
  post(MM_WOM_DONE, &header);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseOutput::reset() {
  if (!failed_) sendAndForget(pa_stream_flush(stream_, nullptr, nullptr));
  carry_.clear();
  anchored_ = false;
  return MMSYSERR_NOERROR;
}

void PulseOutput::onFailed() {
  carry_.clear();
  anchored_ = false;
}

void PulseOutput::send(const char* data, std::size_t bytes) {
  const std::size_t frame = format_.frameBytes();
  if (!carry_.empty()) {
    const std::size_t n = std::min(bytes, frame - carry_.size());
    carry_.insert(carry_.end(), data, data + n);
    data += n;
    bytes -= n;
    if (carry_.size() < frame) return;
    sendFrames(carry_.data(), frame);
    carry_.clear();
  }
  const std::size_t whole = bytes / frame * frame;
  if (whole > 0) sendFrames(data, whole);
  carry_.assign(data + whole, data + bytes);
}

void PulseOutput::sendFrames(const char* data, std::size_t bytes) {
  // The first bytes go a lead ahead of where the server reads now; the rest
  // follow on, so every byte keeps the distance from its input the first
  // one had.
  const std::int64_t offset = anchored_ ? 0 : static_cast<std::int64_t>(format_.bytesFor(kPulsePlaybackLeadUs));
  const pa_seek_mode_t seek = anchored_ ? PA_SEEK_RELATIVE : PA_SEEK_RELATIVE_ON_READ;
  if (pa_stream_write(stream_, data, bytes, nullptr, offset, seek) == 0) anchored_ = true;
}
