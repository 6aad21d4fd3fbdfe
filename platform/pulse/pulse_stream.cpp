// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_stream.h"

#include "platform/api/hwnd.h"
#include "platform/api/wave_backend.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <sys/time.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long after the server refused a stream (or listed no such device) it
// is asked again, while the server itself stays. A server that has just
// started may take connections before its devices are there.
constexpr std::chrono::milliseconds kStreamRetryDelay = 250ms;

// The using-declaration gives completeBuffer public access under this name, so that
// PulseStream::complete(), which is no WaveBackend itself, can call it.
struct BackendAccess : WaveBackend {
  using WaveBackend::completeBuffer;
};

}  // namespace

// Reads the wall clock, so a clock set back in between gives a negative result. The microsecond
// part may be negative by itself: from 10.9 s to 11.1 s it adds 1000000 and -800000, giving
// 200000.
double MicrosecondsSince(const timeval& then) {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec - then.tv_sec) * 1e6 + static_cast<double>(now.tv_usec - then.tv_usec);
}

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, PulseDirection direction, std::int32_t handle,
                         HWND notify, PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex)
    : format_(format),
      connection_(std::move(connection)),
      direction_(direction),
      handle_(handle),
      notify_(notify),
      deviceIndex_(deviceIndex) {}

PulseStream::~PulseStream() {
  // The lock is local to the body, so it is released before connection_, a member, gives up its
  // share of the connection.
  PulseLock lock(*connection_);
  leave();
}

void PulseStream::join() {
  // A second call does nothing, so the connection sees one join for each leave.
  if (joined_) return;
  joined_ = true;
  connection_->join(*this);
}

void PulseStream::leave() {
  if (joined_) connection_->leave(*this);
  joined_ = false;
  // The timer holds a bare pointer to this object and would otherwise fire after it is gone.
  connection_->cancel(retry_);
  dropStream();
}

// Works from any stage of the setup, as each part is checked for null first. It leaves failed_,
// complained_ and the retry timer alone; callers deal with those themselves.
void PulseStream::dropStream() {
  cancelClockLookup();
  clock_.reset();
  if (listing_ != nullptr) {
    // A listing that did not finish must not call back into this object.
    pa_operation_cancel(listing_);
    pa_operation_unref(listing_);
    listing_ = nullptr;
  }
  if (stream_ == nullptr) return;
  // The callbacks go before the disconnect: the end of the stream would otherwise reach
  // onStateChanged() and be taken for a failure, with onFailed() and a retry. The library may also
  // hold the stream a little longer than our own reference.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_set_started_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

// Runs for a server that has become ready and again from onRetry(), and starts from nothing each
// time. The default device is connected at once; a numbered one needs its name first, so the
// connecting then happens in listed() when the listing ends.
void PulseStream::onServerReady() {
  // Whatever was left of a stream on the server before is dead.
  connection_->cancel(retry_);
  dropStream();
  if (!deviceIndex_) {
    connectStream(nullptr);
    return;
  }
  // Names left by a listing that was cut short would shift the positions that deviceIndex_ counts.
  listed_.clear();
  pa_context* context = connection_->context();
  listing_ = direction_ == PulseDirection::input ? pa_context_get_source_info_list(context, onSourceListed, this)
                                                 : pa_context_get_sink_info_list(context, onSinkListed, this);
  if (listing_ == nullptr) retryLater("the server would not list its devices");
}

void PulseStream::onSourceListed(pa_context*, const pa_source_info* info, int eol, void* self) {
  static_cast<PulseStream*>(self)->listed(info != nullptr ? info->name : nullptr, eol);
}

void PulseStream::onSinkListed(pa_context*, const pa_sink_info* info, int eol, void* self) {
  static_cast<PulseStream*>(self)->listed(info != nullptr ? info->name : nullptr, eol);
}

// Called once per device with eol 0, then once more with another value at the end. The names are
// copied because the library's strings last only for the callback.
void PulseStream::listed(const char* name, int eol) {
  if (eol == 0) {
    // A device without a name still takes its place, so that the positions after it stay right.
    listed_.emplace_back(name != nullptr ? name : "");
    return;
  }
  pa_operation_unref(listing_);
  listing_ = nullptr;
  // If the server is gone, no retry is set: onServerReady() comes again once it is back.
  if (eol < 0) {
    // The listing failed: the server went away meanwhile, or refused.
    if (connection_->ready()) retryLater("the server would not list its devices");
    return;
  }
  // Positions count from 0, so index 2 needs at least three names. A device that is missing now
  // may appear later, hence a retry and not a final failure.
  if (*deviceIndex_ >= listed_.size()) {
    retryLater(direction_ == PulseDirection::input ? "the server lists no such source"
                                                   : "the server lists no such sink");
    return;
  }
  connectStream(listed_[*deviceIndex_].c_str());
}

// A null device lets the server choose its default. Success here only means that the request went
// out; onStateChanged() tells how it ended.
void PulseStream::connectStream(const char* device) {
  pa_sample_spec spec{};
  spec.format = format_.signed16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
  spec.rate = format_.rate;
  spec.channels = format_.channels;
  stream_ = pa_stream_new(connection_->context(), kPulseClientName, &spec, nullptr);
  if (stream_ == nullptr) {
    retryLater("the server would not make a stream");
    return;
  }
  // Set before connecting so that no change of state is missed. The data callbacks wait for
  // onConnected().
  pa_stream_set_state_callback(stream_, onStateChanged, this);
  const pa_buffer_attr attr = bufferAttributes();
  const auto flags = static_cast<pa_stream_flags_t>(streamFlags());
  const int result = direction_ == PulseDirection::input
                         ? pa_stream_connect_record(stream_, device, &attr, flags)
                         : pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
  if (result < 0) {
    dropStream();
    retryLater("the server refused the stream");
  }
}

// The states on the way to ready count as good and are passed over; only failed and terminated
// lead to streamGone().
void PulseStream::onStateChanged(pa_stream* stream, void* self) {
  auto* device = static_cast<PulseStream*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    device->streamReady();
  } else if (!PA_STREAM_IS_GOOD(state)) {
    device->streamGone();
  }
}

void PulseStream::streamReady() {
  // Cleared before onConnected(), so the hook already finds the stream serving. Clearing
  // complained_ lets the next trouble be told again.
  failed_ = false;
  complained_ = false;
  if (followsClocks()) {
    pa_stream_set_moved_callback(stream_, onMoved, this);
    lookUpClock();
  }
  // Comes before the open notification, so the data callbacks are in place when the window hears
  // of the device.
  onConnected();
  if (reportedOpen_) return;
  reportedOpen_ = true;
  post(direction_ == PulseDirection::input ? MM_WIM_OPEN : MM_WOM_OPEN);
}

void PulseStream::streamGone() {
  // The stream stays (dead) until the next one replaces it or the device
  // closes: it is not freed inside its own callback.
  const bool wasServing = !failed_;
  failed_ = true;
  if (wasServing) onFailed();
  // When the whole server went away, the connection brings it back; a
  // stream that went while the server stays is asked for again here.
  if (connection_->ready()) retryLater(wasServing ? "the server ended the stream" : "the server refused the stream");
}

void PulseStream::onMoved(pa_stream*, void* self) { static_cast<PulseStream*>(self)->lookUpClock(); }

void PulseStream::lookUpClock() {
  // Entries still arriving from an earlier lookup would mix with the new ones.
  cancelClockLookup();
  clock_.reset();
  clockListed_ = {};
  clockListingFailed_ = false;
  pa_context* context = connection_->context();
  // The answers come through the loop, so both pointers are set before either callback runs.
  // Otherwise the first listing to end would find the other pointer null and settle the clock on
  // half the devices.
  clockSinks_ = pa_context_get_sink_info_list(context, onClockSinkListed, this);
  clockSources_ = pa_context_get_source_info_list(context, onClockSourceListed, this);
  // Without the listing the clock stays unknown: the player then takes the
  // devices for one clock until the clocks are found apart.
  if (clockSinks_ == nullptr || clockSources_ == nullptr) cancelClockLookup();
}

void PulseStream::cancelClockLookup() {
  for (pa_operation** listing : {&clockSinks_, &clockSources_}) {
    if (*listing == nullptr) continue;
    pa_operation_cancel(*listing);
    pa_operation_unref(*listing);
    *listing = nullptr;
  }
}

namespace {

std::optional<std::uint32_t> Known(std::uint32_t index) {
  return index == PA_INVALID_INDEX ? std::nullopt : std::optional<std::uint32_t>(index);
}

template <class Info>
ListedDevice Listed(const Info& info, std::optional<std::uint32_t> monitorOf) {
  const char* master = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_MASTER_DEVICE);
  return {info.index, info.name != nullptr ? info.name : "", Known(info.card), master != nullptr ? master : "",
          monitorOf};
}

}  // namespace

void PulseStream::onClockSinkListed(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  if (eol == 0 && info != nullptr) stream->clockListed_.sinks.push_back(Listed(*info, std::nullopt));
  if (eol != 0) stream->clockListingEnded(stream->clockSinks_, eol);
}

void PulseStream::onClockSourceListed(pa_context*, const pa_source_info* info, int eol, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  // A source that monitors no sink carries the invalid index here, which Known() turns into
  // nullopt.
  if (eol == 0 && info != nullptr) stream->clockListed_.sources.push_back(Listed(*info, Known(info->monitor_of_sink)));
  if (eol != 0) stream->clockListingEnded(stream->clockSources_, eol);
}

// The two listings may end in either order. If the sinks end first, clockSources_ is still set and
// this returns; the end of the sources then finds both null and settles the clock. After a failure
// of either, clock_ stays nullopt.
void PulseStream::clockListingEnded(pa_operation*& listing, int eol) {
  pa_operation_unref(listing);
  listing = nullptr;
  if (eol < 0) clockListingFailed_ = true;
  if (clockSinks_ != nullptr || clockSources_ != nullptr || clockListingFailed_ || stream_ == nullptr) return;
  const std::uint32_t device = pa_stream_get_device_index(stream_);
  clock_ = direction_ == PulseDirection::input ? SourceClock(clockListed_, device) : SinkClock(clockListed_, device);
  clockListed_ = {};
}

void PulseStream::onRetry(void* self) {
  auto* device = static_cast<PulseStream*>(self);
  // The timer has fired, so the pointer is cleared first; retryLater() sets a new timer only when
  // it is null.
  device->retry_ = nullptr;
  if (device->connection_->ready()) device->onServerReady();
}

// Only the first reason is told until a stream is ready again, so a device that stays away does
// not fill stderr every 250 ms. At most one timer is pending.
void PulseStream::retryLater(const char* why) {
  if (!complained_) {
    tell((std::string(why) + "; trying again").c_str());
    complained_ = true;
  }
  if (retry_ == nullptr) retry_ = connection_->after(kStreamRetryDelay, onRetry, this);
}

// The context keeps only its latest error, so call this right after the refusal, before another
// request.
void PulseStream::tellRefused(const char* what, const char* consequence) const {
  tell((std::string("the server refused ") + what + " (" + pa_strerror(pa_context_errno(connection_->context())) +
        "); " + consequence)
           .c_str());
}

void PulseStream::tell(const char* what) const {
  std::fprintf(stderr, "%s: %s device %d: %s\n", kPulseClientName,
               direction_ == PulseDirection::input ? "input" : "output", static_cast<int>(handle_), what);
}

void PulseStream::complete(WAVEHDR& header) { BackendAccess::completeBuffer(header); }

void PulseStream::post(UINT message, WAVEHDR* header) const {
  PostMessageA(notify_, message, static_cast<WPARAM>(handle_), reinterpret_cast<LPARAM>(header));
}

void PulseStream::sendAndForget(pa_operation* op) {
  // Giving up the reference does not cancel the request. A null operation, from a request that
  // could not be made, is passed over.
  if (op != nullptr) pa_operation_unref(op);
}

std::optional<double> PulseStream::reportedDeviceFrames() const {
  const pa_timing_info* t = stream_ == nullptr ? nullptr : pa_stream_get_timing_info(stream_);
  const bool playback = direction_ == PulseDirection::output;
  // Each direction checks only the index it computes with.
  if (t == nullptr || (playback ? t->read_index_corrupt : t->write_index_corrupt) != 0) return std::nullopt;
  // Frames per microsecond: 0.0441 at 44100 Hz. With one-byte frames, 44100 bytes read and 20000
  // us held by the sink, a playback stands at 44100 - 882 = 43218 frames.
  const double perUs = format_.rate / 1e6;
  const auto frame = static_cast<double>(format_.frameBytes());
  // A playback's device plays what the server has read, less what the
  // device still holds. A recording's device has captured what the server
  // has queued for us, plus what the device still holds; for a monitor the
  // server reports the watched sink's buffer too, which is not played yet.
  double frames = playback ? static_cast<double>(t->read_index) / frame - static_cast<double>(t->sink_usec) * perUs
                           : static_cast<double>(t->write_index) / frame +
                                 (static_cast<double>(t->source_usec) - static_cast<double>(t->sink_usec)) * perUs;
  // A corked or idle stream stands still, so its report is not brought on. Otherwise a report
  // 10000 us old adds 441 frames at 44100 Hz.
  if (t->playing != 0 && pa_stream_is_corked(stream_) == 0) frames += MicrosecondsSince(t->timestamp) * perUs;
  return frames;
}

std::optional<double> PulseStream::reportedWrittenFrames() const {
  const pa_timing_info* t = stream_ == nullptr ? nullptr : pa_stream_get_timing_info(stream_);
  if (t == nullptr || t->write_index_corrupt != 0) return std::nullopt;
  return static_cast<double>(t->write_index) / static_cast<double>(format_.frameBytes());
}
