#include "platform/pulse_output.h"

#include "platform/pulse_latency.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cstring>
#include <utility>

PulseOutput::PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify,
                         PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex)
    : PulseStream(std::move(connection), PulseDirection::output, handle, notify, format, deviceIndex) {}

pa_buffer_attr PulseOutput::bufferAttributes() const {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = format_.bytesFor(kPulsePlaybackTargetUs);
  attr.prebuf = format_.bytesFor(kPulsePlaybackStartUs);
  attr.minreq = format_.bytesFor(kPulsePlaybackRequestUs);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

// No latency adjustment: the recording stream sets how finely the server
// works, and the lead sets how far ahead playback runs.
unsigned PulseOutput::streamFlags() const { return 0; }

void PulseOutput::onConnected() {
  pa_stream_set_write_callback(stream_, onWritable, this);
  pa_stream_set_underflow_callback(stream_, onUnderflow, this);
  pa_stream_set_started_callback(stream_, onStarted, this);
}

MMRESULT PulseOutput::write(WAVEHDR& header) {
  queue_.push_back({&header, 0});
  waiting_ += header.dwBufferLength;
  if (failed_) {
    // Nowhere to play it: the block is done at once, like those before it.
    onFailed();
    return MMSYSERR_NOERROR;
  }
  feed();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseOutput::reset() {
  if (!failed_) sendAndForget(pa_stream_flush(stream_, nullptr, nullptr));
  while (!queue_.empty()) handBackFront();
  carry_.clear();
  waiting_ = 0;
  idle_ = true;
  return MMSYSERR_NOERROR;
}

void PulseOutput::onFailed() { reset(); }

void PulseOutput::onWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->feed(); }

void PulseOutput::onUnderflow(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->idle_ = true; }

void PulseOutput::onStarted(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->idle_ = false; }

void PulseOutput::writeLead() {
  std::size_t bytes = format_.bytesFor(kPulsePlaybackLeadUs);
  void* to = nullptr;
  if (pa_stream_begin_write(stream_, &to, &bytes) < 0 || to == nullptr) return;
  bytes = bytes / format_.frameBytes() * format_.frameBytes();
  std::memset(to, format_.signed16 ? 0 : 0x80, bytes);
  pa_stream_write(stream_, to, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseOutput::feed() {
  completeSentBlocks();
  if (idle_ && waiting_ >= format_.frameBytes()) {
    writeLead();
    idle_ = false;  // until the server says it ran dry
  }
  const std::size_t frame = format_.frameBytes();
  std::size_t room = pa_stream_writable_size(stream_);
  if (room == static_cast<std::size_t>(-1)) return;
  for (;;) {
    const std::size_t wanted = std::min(room, waiting_) / frame * frame;
    if (wanted == 0) break;
    void* to = nullptr;
    std::size_t bytes = wanted;
    if (pa_stream_begin_write(stream_, &to, &bytes) < 0 || to == nullptr) break;
    bytes = std::min(bytes, wanted) / frame * frame;
    if (bytes == 0) {
      pa_stream_cancel_write(stream_);
      break;
    }
    take(static_cast<char*>(to), bytes);
    if (pa_stream_write(stream_, to, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    room -= bytes;
  }
  keepPartFrame();
}

void PulseOutput::take(char* to, std::size_t bytes) {
  const std::size_t fromCarry = std::min(bytes, carry_.size());
  if (fromCarry > 0) std::memcpy(to, carry_.data(), fromCarry);
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(fromCarry));
  to += fromCarry;
  bytes -= fromCarry;
  waiting_ -= fromCarry;
  while (bytes > 0 && !queue_.empty()) {
    Pending& block = queue_.front();
    const std::size_t n = std::min<std::size_t>(bytes, block.header->dwBufferLength - block.sent);
    std::memcpy(to, block.header->lpData + block.sent, n);
    block.sent += n;
    to += n;
    bytes -= n;
    waiting_ -= n;
    completeSentBlocks();
  }
}

void PulseOutput::completeSentBlocks() {
  while (!queue_.empty() && queue_.front().sent == queue_.front().header->dwBufferLength) handBackFront();
}

void PulseOutput::keepPartFrame() {
  if (waiting_ >= format_.frameBytes()) return;
  for (Pending& block : queue_) {
    carry_.insert(carry_.end(), block.header->lpData + block.sent, block.header->lpData + block.header->dwBufferLength);
    block.sent = block.header->dwBufferLength;
  }
  completeSentBlocks();
}

void PulseOutput::handBackFront() {
  WAVEHDR* header = queue_.front().header;
  queue_.pop_front();
  complete(*header);
  post(MM_WOM_DONE, header);
}
