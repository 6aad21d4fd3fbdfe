// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_input.h"

#include "platform/pulse/pulse_latency.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

std::chrono::microseconds RestBeforeNextBlock(std::size_t missingBytes, std::size_t pieceBytes, double bytesPerSecond) {
  if (pieceBytes == 0 || bytesPerSecond <= 0 || missingBytes <= pieceBytes) return std::chrono::microseconds(0);
  const std::size_t piecesFirst = (missingBytes + pieceBytes - 1) / pieceBytes - 1;
  const double seconds = static_cast<double>(piecesFirst * pieceBytes) / bytesPerSecond;
  return std::chrono::microseconds(static_cast<std::int64_t>(std::floor(seconds * 1e6)));
}

PulseInput::PulseInput(std::shared_ptr<PulseConnection> connection, HWAVEIN handle, HWND notify,
                       PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex)
    : PulseStream(std::move(connection), PulseDirection::input, handle, notify, format, deviceIndex) {}

pa_buffer_attr RecordBufferAttributes(const PulseSampleFormat& format, bool oneClock) {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = format.bytesFor(oneClock ? kPulseRecordFragmentOneClockUs : kPulseRecordFragmentUs);
  return attr;
}

pa_buffer_attr PulseInput::bufferAttributes() const { return RecordBufferAttributes(format_, !followsClocks()); }

unsigned PulseInput::streamFlags() const {
  // Corked until started; the fragment size sets the source's latency.
  const unsigned flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY;
  // Where a player may follow this recording's clock, the server reports
  // where the device records, for position().
  return followsClocks() ? flags | kPulseTimingFlags : flags;
}

MMRESULT PulseInput::start() {
  if (!started_) {
    if (!failed_) setCorked(false);
    started_ = true;
    startRun();
    connection()->listen(*this);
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
  connection()->forget(*this);
  // What this stream has already received goes too, a fragment begun included.
  if (!failed_) drain();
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
  if (started_ && !failed_) drain();
  return MMSYSERR_NOERROR;
}

// Each stream starts corked; a device started meanwhile records at once.
void PulseInput::onConnected() {
  startRun();
  pa_stream_set_read_callback(stream_, onReadable, this);
  if (started_) setCorked(false);
}

// The device stays started, with its buffers queued, for the next stream.
// The buffer being filled comes back with what it holds, as at a stop: the
// rest of it would be recorded after the gap, and a block that spans the
// outage is not one piece of sound.
void PulseInput::onFailed() {
  peekTaken_ = 0;  // the fragment belonged to the stream that went away
  connection()->listen(*this);
  handBackPartlyFilled();
}

std::optional<RecordingPosition> PulseInput::position() const {
  if (!started_ || failed_) return std::nullopt;
  const auto frame = static_cast<double>(format_.frameBytes());
  return RecordingPosition{.capturedFrames = reportedDeviceFrames(),
                           .run = run_,
                           .pieceFrames = static_cast<double>(largestPiece_) / frame,
                           .leftoverFrames = static_cast<double>(lastLeftover_) / frame,
                           .clock = deviceClock()};
}

void PulseInput::startRun() {
  ++run_;
  largestPiece_ = 0;
  lastLeftover_ = 0;
}

void PulseInput::onReadable(pa_stream*, std::size_t, void* self) {
  auto* input = static_cast<PulseInput*>(self);
  const std::uint64_t handedBack = input->handedBack_;
  input->drain();
  if (input->handedBack_ != handedBack) input->restUntilTheNextBlock();
}

void PulseInput::restUntilTheNextBlock() {
  // The piece that completed a block came just now, so the pieces' pace is
  // counted from here.
  if (!started_ || queue_.empty()) {
    connection()->listen(*this);
    return;
  }
  const WAVEHDR& next = *queue_.front();
  const double bytesPerSecond = static_cast<double>(format_.frameBytes()) * format_.rate;
  connection()->restFor(*this,
                        RestBeforeNextBlock(next.dwBufferLength - next.dwBytesRecorded, largestPiece_, bytesPerSecond));
}

void PulseInput::drain() {
  const void* data = nullptr;
  std::size_t bytes = 0;
  while ((!started_ || !queue_.empty()) && pa_stream_readable_size(stream_) > 0 &&
         pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0) {
    // Before the start (or after a stop) what arrives is not wanted.
    if (started_) {
      largestPiece_ = std::max(largestPiece_, bytes);
      const char* from = data == nullptr ? nullptr : static_cast<const char*>(data) + peekTaken_;
      peekTaken_ += fill(from, bytes - peekTaken_);
      if (peekTaken_ < bytes) return;  // every buffer is full: the rest waits for the next
    }
    pa_stream_drop(stream_);
    peekTaken_ = 0;
  }
}

std::size_t PulseInput::fill(const char* data, std::size_t bytes) {
  const int silence = format_.signed16 ? 0 : 0x80;
  std::size_t taken = 0;
  while (!queue_.empty() && bytes > 0) {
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
    taken += take;
    if (header.dwBytesRecorded == header.dwBufferLength) {
      lastLeftover_ = bytes;  // of this piece, after the block's end
      handBackFront();
    }
  }
  return taken;
}

void PulseInput::handBackFront() {
  ++handedBack_;
  WAVEHDR* header = queue_.front();
  queue_.pop_front();
  complete(*header);
  post(MM_WIM_DATA, header);
  // A fresh report of where the device records, once a block, so that the
  // player's lag measurements average over many reports.
  if (!failed_ && followsClocks()) sendAndForget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
}

void PulseInput::handBackPartlyFilled() {
  if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0) handBackFront();
}

void PulseInput::setCorked(bool corked) { sendAndForget(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)); }
