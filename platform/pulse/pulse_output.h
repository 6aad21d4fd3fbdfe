// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open playback device that holds a fixed lag. The first block after the
// start (or a reset, or on a new stream after the server came back) is
// placed a lead ahead of the server's read position; every later block
// follows the one before it without a gap, so the sample recorded at input
// position p plays at output position p + D for a D fixed at that first
// block. The stream runs without prebuffering: the server's read position
// moves on whether or not data is there, and a block that arrives late loses
// the part already behind the read position (the server drops it) while the
// next blocks play in their slots again. A block is passed on as soon as it
// is written and counts as done (MM_WOM_DONE) then. While no stream runs
// (before the first one is ready, or while the server is away) nothing can
// be played: every block written then is handed back at once, unplayed, so
// that old sound does not pile up and play late.
//
// When the playback device's clock runs apart from the recording device's,
// D would creep by the difference. After each block the device measures the
// lag itself: what the recording device has captured beyond the frames
// passed on here, plus what the server still has to play. A DriftFollower
// turns that into how many output frames each recorded frame becomes, and a
// RateAdjuster plays the blocks that much faster or slower; while the clocks
// agree every byte goes out as written. The server tells when it ran out of
// what to play (a block came after its slot began): once the clocks are
// found apart, that raises the lag a step. Where the two devices are known
// to run on clocks of their own, the lag holds the follower's margin for
// apart clocks from its first block on. Where the server plays on the
// recording's clock (nothing to follow) and blocks keep coming late, the
// server has skipped a stretch of the recording: the next block fixes the
// lag anew (LateBlockWatch). Blocks that come far apart (the program, the
// server or the machine stood still) tell the follower of a hold-up: the
// server's reports then read the lag off for a while. Every member function
// is called with the connection's loop lock held.

#include "platform/clock/drift_follower.h"
#include "platform/clock/late_block_watch.h"
#include "platform/clock/rate_adjuster.h"
#include "platform/pulse/pulse_input.h"
#include "platform/pulse/pulse_stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The buffering a playback asks of the server (see pulse_latency.h).
pa_buffer_attr PlaybackBufferAttributes(const PulseSampleFormat& format);

class PulseOutput : public PulseStream {
 public:
  // Where the recording whose blocks come here stands now; nullopt when
  // nothing records.
  using Recording = std::function<std::optional<RecordingPosition>()>;

  PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify, PulseSampleFormat format,
              std::optional<std::uint32_t> deviceIndex, Recording recording = {});

  MMRESULT write(WAVEHDR& header);
  // Drops what the server still holds; the next block fixes the lag anew.
  MMRESULT reset();

 protected:
  pa_buffer_attr bufferAttributes() const override;
  unsigned streamFlags() const override;
  void onConnected() override;
  void onFailed() override;

 private:
  // Passes whole frames of the block (with a part frame kept from before) to
  // the server, at the fixed lag.
  void send(const char* data, std::size_t bytes);
  void sendFrames(const char* data, std::size_t bytes);
  // Where the next bytes go: an offset and what it counts from.
  struct Placement {
    std::int64_t offset;
    pa_seek_mode_t seek;
  };
  Placement placement() const;
  // How far ahead of the server's read position the first block goes.
  std::size_t anchorLeadBytes() const;
  // The recording's device and this one are known to run on clocks of
  // their own (PulseStream::deviceClock).
  bool onClocksOfTheirOwn() const;
  // What the server still has to play now, by its last report (negative:
  // it reads that far past the end of what it was given).
  std::optional<std::int64_t> queuedBytesNow() const;
  // After a block of `frames` went out: measures the lag and sets the rate
  // for the next blocks.
  void followClock(std::size_t frames);
  std::optional<double> lagFrames();
  // The server ran out of what to play: the next block comes after its slot
  // began.
  static void onUnderflow(pa_stream* stream, void* self);
  // A new lag (a start, a reset, a new stream on either side).
  void restartFollowing();
  // The next block fixes the lag afresh, on a stream with nothing queued.
  void forgetTheLag();
  // Before a block goes out, where the player does not follow a clock: when
  // blocks have come late one after another, the lag is fixed anew.
  void watchTheLag();
  // The server's last timing report, null when there is none or its
  // positions are not to be trusted.
  const pa_timing_info* lastReport() const;
  // The server's last report says the last block came after its slot began.
  bool lastBlockLate() const;
  // Before a block goes out: says on stderr, once a stretch, that it comes
  // late (the server ran dry since the last one).
  void tellOfALateBlock();

  const Recording recording_;
  std::vector<char> carry_;       // less than a frame, left over from the block before
  bool anchored_ = false;         // the lag is fixed: the next bytes follow the last ones
  bool fixingAnew_ = false;       // the late-block watch gave the lag up; sound may still be queued
  bool leadHoldsMargin_ = false;  // the lag was fixed with the follower's margin for apart clocks in
  bool ranDry_ = false;           // the server ran out of what to play since the last block
  DriftFollower follower_;
  RateAdjuster adjuster_;
  std::vector<char> adjusted_;             // the frames as they go out
  double passedFrames_ = 0;                // recorded frames passed on since the lag was fixed
  std::optional<std::uint64_t> followed_;  // the recording's run the lag was measured on
  std::optional<double> lastFollowedAt_;   // when the last block was measured (steady clock, seconds)
  LateBlockWatch lateWatch_;
  bool toldHowTheLagIsKept_ = false;  // how the lag is kept went out on stderr
  // When the late-block watch last fixed the lag anew, and when a block last
  // came late (steady clock, seconds): each is told on stderr once a stretch.
  std::optional<double> lastFixedAnewAt_;
  std::optional<double> lastLateAt_;
  std::size_t blockBytes_ = 0;  // the last block's bytes, as they went out
  bool writeRefused_ = false;   // a refused write was told on stderr; the next one that goes through re-arms it
};
