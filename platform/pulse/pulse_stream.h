// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the input and output devices share: the device handle, the window its
// notifications go to, and its stream on the server, set up anew each time
// the server is ready (at the open, and after the server went away and came
// back). The device reports MM_WIM_OPEN / MM_WOM_OPEN once, the first time
// its stream is ready. All members are guarded by the connection's loop
// lock; the loop's thread calls the derived class's hooks with that lock
// held.

#include "platform/api/mmsystem.h"
#include "platform/pulse/device_clock.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_format.h"

#include <pulse/def.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_stream;
struct pa_buffer_attr;
struct pa_operation;
struct pa_context;
struct pa_source_info;
struct pa_sink_info;

// Microseconds from `then` to now on the clock the server's reports are
// stamped with.
double MicrosecondsSince(const timeval& then);

// The stream flag with which the library asks the server for a timing
// report now and then (reportedDeviceFrames() reads the last one).
inline constexpr unsigned kPulseTimingFlags = PA_STREAM_AUTO_TIMING_UPDATE;

class PulseStream : public PulseConnection::Client {
 public:
  // deviceIndex: the position of the device in the server's listing of
  // sources (input) or sinks (output); nullopt for the server's default.
  PulseStream(std::shared_ptr<PulseConnection> connection, PulseDirection direction, std::int32_t handle, HWND notify,
              PulseSampleFormat format, std::optional<std::uint32_t> deviceIndex);
  virtual ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Sets up the stream whenever the server is ready, from now until leave().
  // Call with the lock held.
  void join();
  // Leaves the server for good: no callback reaches this object afterwards.
  // Call with the lock held, before the object is destroyed. Harmless when
  // repeated.
  void leave();

  const std::shared_ptr<PulseConnection>& connection() const { return connection_; }
  // The server's devices may run on clocks of their own, so that the player
  // follows the recorder's: the streams then ask for timing reports.
  bool followsClocks() const { return !connection_->keepsOneClock(); }
  // Which clock the stream's device runs on (a name from device_clock.h:
  // equal names, one clock); nullopt until the server's listing has told,
  // and where the player follows no clock.
  const std::optional<std::string>& deviceClock() const { return clock_; }

  // Posts a notification about this device to its window.
  void post(UINT message, WAVEHDR* header = nullptr) const;

  // PulseConnection::Client: a new stream on the server now ready.
  void onServerReady() override;

 protected:
  // The buffering asked of the server and the stream flags (pa_stream_flags_t).
  virtual pa_buffer_attr bufferAttributes() const = 0;
  virtual unsigned streamFlags() const = 0;
  // A stream is ready (after the open, or again after the server came back):
  // set the data callbacks.
  virtual void onConnected() = 0;
  // The stream that was ready went away (the server too, mostly): hand back
  // what must not wait for the next stream.
  virtual void onFailed() = 0;

  // Marks a buffer handed back by the device (see WaveBackend).
  static void complete(WAVEHDR& header);
  // Sends a request to the server without waiting for its answer.
  static void sendAndForget(struct pa_operation* op);
  // Tells on stderr that the server refused `what` on this device, with the
  // library's reason for its last refusal.
  void tellRefused(const char* what, const char* consequence) const;
  // One line on stderr about this device.
  void tell(const char* what) const;

  // Where the device stands now by the server's last timing report, in
  // frames: for a recording what the device has captured, for a playback
  // what it has played. The report's position, brought on at the nominal
  // rate from the moment the server made the report. nullopt without a
  // usable report.
  //
  // Not the library's interpolated positions: those fit the server's pace
  // to when the reports arrive, so while other programs hold processors
  // they wander by milliseconds for seconds, which a follower of the
  // clocks would take for drift.
  std::optional<double> reportedDeviceFrames() const;
  // Frames written to a playback stream so far, by the same report (the
  // library counts each write on); nullopt while a seek left it unknown.
  std::optional<double> reportedWrittenFrames() const;

  pa_stream* stream_ = nullptr;
  // No ready stream serves the buffers: not set up yet, or it went away.
  bool failed_ = true;
  const PulseSampleFormat format_;

 private:
  static void onStateChanged(pa_stream* stream, void* self);
  static void onSourceListed(pa_context*, const pa_source_info* info, int eol, void* self);
  static void onSinkListed(pa_context*, const pa_sink_info* info, int eol, void* self);
  static void onRetry(void* self);
  static void onMoved(pa_stream* stream, void* self);
  static void onClockSinkListed(pa_context*, const pa_sink_info* info, int eol, void* self);
  static void onClockSourceListed(pa_context*, const pa_source_info* info, int eol, void* self);
  // Lists the server's devices anew to tell which clock the stream's device
  // runs on (a new stream, or one the server moved to another device).
  void lookUpClock();
  // One listing of the lookup ended (eol < 0: it failed); after both, the
  // clock is known.
  void clockListingEnded(pa_operation*& listing, int eol);
  void cancelClockLookup();
  // Adds one entry of the server's listing; at its end, connects to ours.
  void listed(const char* name, int eol);
  void connectStream(const char* device);
  void streamReady();
  void streamGone();
  // Drops the stream (and a listing under way) without a word to the device.
  void dropStream();
  // The server is there but would not give us our stream: try again later.
  void retryLater(const char* why);

  std::shared_ptr<PulseConnection> connection_;
  const PulseDirection direction_;
  const std::int32_t handle_;
  const HWND notify_;
  const std::optional<std::uint32_t> deviceIndex_;
  bool joined_ = false;
  bool reportedOpen_ = false;        // MM_*_OPEN went out
  bool complained_ = false;          // a refusal was told on stderr
  pa_operation* listing_ = nullptr;  // the server's device listing, under way
  std::vector<std::string> listed_;  // names in listing order
  pa_time_event* retry_ = nullptr;
  // The clock lookup: its two listings under way, what they listed, and what
  // it found.
  pa_operation* clockSinks_ = nullptr;
  pa_operation* clockSources_ = nullptr;
  bool clockListingFailed_ = false;
  ListedDevices clockListed_;
  std::optional<std::string> clock_;
};
