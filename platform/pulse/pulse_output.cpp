// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/pulse_output.h"

#include "platform/pulse/pulse_latency.h"

#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

// A report older than this says nothing of where the server reads now; the
// age is held there, so that the bytes it stands for stay in range.
constexpr double kPulseLongestReportAgeUs = 1000000;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds without it after which a thing seen again starts a new stretch of
// it: a listener is told of a stretch once, not of each time within it.
constexpr double kStretchQuietSeconds = 5.0;

// Whether something seen now starts a new stretch of it; notes when it was
// last seen.
bool StartsAStretch(std::optional<double>& lastSeen) {
  const double now = SteadySeconds();
  const bool starts = !lastSeen || now - *lastSeen > kStretchQuietSeconds;
  lastSeen = now;
  return starts;
}

}  // namespace

PulseOutput::PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify,
                         PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex, Recording recording)
    : PulseStream(std::move(connection), PulseDirection::output, handle, notify, format, deviceIndex),
      recording_(std::move(recording)),
      follower_(DriftFollowerSettings{.rate = static_cast<double>(format.rate)}),
      adjuster_(format.signed16, format.channels) {}

pa_buffer_attr PlaybackBufferAttributes(const PulseSampleFormat& format) {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = format.bytesFor(kPulsePlaybackTargetUs);
  // No prebuffering: the read position runs on through an underrun, so late
  // data falls behind it and is dropped instead of delaying what follows.
  attr.prebuf = 0;
  attr.minreq = format.bytesFor(kPulsePlaybackRequestUs);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

pa_buffer_attr PulseOutput::bufferAttributes() const { return PlaybackBufferAttributes(format_); }

// No latency adjustment: tlength and minreq above set the sink's period
// themselves (see pulse_latency.h), and the lead sets how far ahead playback
// runs. Where the player follows the recording's clock, the library keeps
// the play position up to date between the server's reports, for measuring
// the lag.
unsigned PulseOutput::streamFlags() const { return followsClocks() ? kPulseTimingFlags : 0u; }

void PulseOutput::onConnected() {
  // A new stream (the first, or one after a reconnect) has a read position
  // of its own: the next block fixes the lag on it.
  forgetTheLag();
  pa_stream_set_underflow_callback(stream_, onUnderflow, this);
  // How the lag is kept, once per device: it decides what a listener hears
  // when the clocks part or blocks come late.
  if (!toldHowTheLagIsKept_)
    tell(followsClocks() ? "keeps the lag by following the recording device's clock"
                         : "keeps the lag on the server's one clock, fixing it anew when blocks keep coming late");
  toldHowTheLagIsKept_ = true;
}

void PulseOutput::onUnderflow(pa_stream*, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!output->anchored_) return;
  output->ranDry_ = true;
  if (output->followsClocks()) output->follower_.onLate();
}

MMRESULT PulseOutput::write(WAVEHDR& header) {
  if (!failed_) {
    tellOfALateBlock();
    watchTheLag();
    blockBytes_ = 0;
    send(header.lpData, header.dwBufferLength);
    followClock(header.dwBufferLength / format_.frameBytes());
    // A fresh report of where the server plays, for the next block.
    if (anchored_) sendAndForget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
  }
  complete(header);
  post(MM_WOM_DONE, &header);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseOutput::reset() {
  if (!failed_) sendAndForget(pa_stream_flush(stream_, nullptr, nullptr));
  forgetTheLag();
  return MMSYSERR_NOERROR;
}

void PulseOutput::onFailed() { forgetTheLag(); }

void PulseOutput::forgetTheLag() {
  carry_.clear();
  anchored_ = false;
  fixingAnew_ = false;
  leadHoldsMargin_ = false;
  ranDry_ = false;
  restartFollowing();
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
  if (!anchored_) leadHoldsMargin_ = onClocksOfTheirOwn();
  const auto [offset, seek] = placement();
  adjusted_.clear();
  adjuster_.process(data, bytes, adjusted_);
  if (adjusted_.empty()) return;
  if (pa_stream_write(stream_, adjusted_.data(), adjusted_.size(), nullptr, offset, seek) != 0) {
    // The block still counts as done (write() hands it back): blocks the
    // server will not take must not pile up. Told once until a write goes
    // through again.
    if (!writeRefused_) tellRefused("a block", "blocks are handed back unplayed until it takes one");
    writeRefused_ = true;
    return;
  }
  writeRefused_ = false;
  if (!anchored_) {
    lateWatch_.reset();
    follower_.restart(leadHoldsMargin_);
  }
  anchored_ = true;
  fixingAnew_ = false;
  blockBytes_ += adjusted_.size();
}

PulseOutput::Placement PulseOutput::placement() const {
  // Once the lag is fixed every block follows on from the one before, so
  // every byte keeps the distance from its input the first one had.
  if (anchored_) return {0, PA_SEEK_RELATIVE};
  const auto lead = static_cast<std::int64_t>(anchorLeadBytes());
  // A lag fixed anew keeps what is still queued: the block goes a lead ahead
  // of where the server reads now, or right after the queue where that
  // reaches further.
  if (fixingAnew_) {
    if (const std::optional<std::int64_t> queued = queuedBytesNow())
      return {std::max<std::int64_t>(0, lead - *queued), PA_SEEK_RELATIVE};
  }
  // The first block goes a lead ahead of where the server reads now.
  return {lead, PA_SEEK_RELATIVE_ON_READ};
}

std::optional<std::int64_t> PulseOutput::queuedBytesNow() const {
  // The report asked for after the last block, moved on by the time since:
  // on one clock the server reads at the stream's rate.
  const pa_timing_info* t = lastReport();
  if (t == nullptr) return std::nullopt;
  const double age = std::clamp(MicrosecondsSince(t->timestamp), 0.0, kPulseLongestReportAgeUs);
  return t->write_index - t->read_index - static_cast<std::int64_t>(format_.bytesFor(static_cast<std::uint32_t>(age)));
}

std::size_t PulseOutput::anchorLeadBytes() const {
  const std::size_t lead = format_.bytesFor(PulsePlaybackLeadUs(!followsClocks()));
  // On one clock the server hands the recording on in step with its reads.
  if (!followsClocks()) return lead;
  // Where the server's devices may run on clocks of their own, the
  // recording's pieces end anywhere against the playback's periods: a block
  // comes up to a piece after its end, and this one came `leftover` after
  // its end. Placed that much less than a piece further on, every later
  // block finds its slot still ahead, whichever part of a piece completes it.
  const std::optional<RecordingPosition> recorded = recording_ ? recording_() : std::nullopt;
  if (!recorded) return lead;
  const double piece = std::min(recorded->pieceFrames, kPulseLongestPieceUs * format_.rate / 1e6);
  const double frames = std::max(0.0, piece - recorded->leftoverFrames);
  // Devices on clocks of their own part sooner or later, and the
  // recording's blocks then slide against the playback's periods: the lag
  // holds the follower's margin for that from the start, instead of jumping
  // by it once the follower finds the clocks apart.
  const std::size_t margin =
      leadHoldsMargin_ ? format_.bytesFor(static_cast<std::uint32_t>(follower_.settings().apartLeadMs * 1000)) : 0;
  return lead + static_cast<std::size_t>(frames) * format_.frameBytes() + margin;
}

bool PulseOutput::onClocksOfTheirOwn() const {
  if (!followsClocks()) return false;
  const std::optional<RecordingPosition> recorded = recording_ ? recording_() : std::nullopt;
  return recorded && recorded->clock && deviceClock() && *recorded->clock != *deviceClock();
}

void PulseOutput::watchTheLag() {
  if (!anchored_ || followsClocks()) return;
  // The lag is lost: this block goes a lead ahead of the read position, or
  // right after what is still queued (placement).
  if (!lateWatch_.onBlock(SteadySeconds(), lastBlockLate())) return;
  anchored_ = false;
  fixingAnew_ = true;
  // A listener hears the lag change: said once for blocks that keep coming
  // late, not again for each new lag while they do.
  if (StartsAStretch(lastFixedAnewAt_)) tell("blocks kept coming late for their slots: the lag is fixed anew");
}

void PulseOutput::tellOfALateBlock() {
  // The server ran out of what to play before this block came, and plays on
  // (no prebuffering): its late part is dropped, and a listener hears a gap.
  // Said when the block comes, so that the end of playback, which also runs
  // the server dry, says nothing.
  if (std::exchange(ranDry_, false) && StartsAStretch(lastLateAt_))
    tell("blocks came late for their slots: their late parts were not played");
}

const pa_timing_info* PulseOutput::lastReport() const {
  const pa_timing_info* t = pa_stream_get_timing_info(stream_);
  if (t == nullptr || t->read_index_corrupt != 0 || t->write_index_corrupt != 0) return nullptr;
  return t;
}

bool PulseOutput::lastBlockLate() const {
  // The report asked for after the last block: where the server read then,
  // and where that block ended.
  const pa_timing_info* t = lastReport();
  return t != nullptr && t->read_index > t->write_index - static_cast<std::int64_t>(blockBytes_);
}

void PulseOutput::followClock(std::size_t frames) {
  if (!anchored_ || !followsClocks()) return;
  // Blocks far apart: the program, the server or the whole machine stood
  // still, and the server's reports read the lag off for a while.
  const double now = SteadySeconds();
  if (lastFollowedAt_ && now - *lastFollowedAt_ > follower_.settings().holdUpSeconds) follower_.onHoldUp();
  lastFollowedAt_ = now;
  passedFrames_ += static_cast<double>(frames);
  const std::optional<double> lag = lagFrames();
  adjuster_.setRatio(lag ? follower_.onBlock(frames, *lag) : follower_.onBlockUnmeasured(frames));
}

std::optional<double> PulseOutput::lagFrames() {
  const std::optional<RecordingPosition> recorded = recording_ ? recording_() : std::nullopt;
  if (!recorded) return std::nullopt;
  if (recorded->run != followed_) {
    // The recording's count started anew: the lag is measured afresh.
    restartFollowing();
    followed_ = recorded->run;
    return std::nullopt;
  }
  const std::optional<double> written = reportedWrittenFrames();
  const std::optional<double> played = reportedDeviceFrames();
  if (!written || !played || !recorded->capturedFrames) return std::nullopt;
  // Captured but not passed on here yet, plus passed on but not played yet
  // (up to a constant: the counts started at different moments).
  return *recorded->capturedFrames - passedFrames_ + (*written - *played) + adjuster_.heldFrames();
}

void PulseOutput::restartFollowing() {
  passedFrames_ = 0;
  lastFollowedAt_.reset();
  followed_.reset();
  follower_.restart(leadHoldsMargin_);
  adjuster_.reset();
  adjuster_.setRatio(follower_.ratio());
}
