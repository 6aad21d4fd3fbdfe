#pragma once
// What the input and output devices share: one stream on the server, its
// connection, the device handle and the window its notifications go to.
// All members are guarded by the connection's loop lock; the loop's thread
// calls the derived class's hooks with that lock held.

#include "platform/mmsystem.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_format.h"

#include <memory>
#include <optional>
#include <string>

struct pa_stream;
struct pa_buffer_attr;

class PulseStream {
 public:
  PulseStream(std::shared_ptr<PulseConnection> connection, PulseDirection direction, std::int32_t handle, HWND notify,
              PulseSampleFormat format);
  virtual ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Connects the stream to the named device (nullopt: the server's default)
  // and waits until the server has set it up or the deadline passes. Call
  // with the lock held. MMSYSERR_NOERROR, or MMSYSERR_NODRIVER when the
  // server refused or did not answer.
  MMRESULT connect(const std::optional<std::string>& device, PulseConnection::Clock::time_point deadline);

  // Leaves the server: no callback reaches this object afterwards. Call with
  // the lock held, before the object is destroyed. Harmless when repeated.
  void disconnect();

  const std::shared_ptr<PulseConnection>& connection() const { return connection_; }

  // Posts a notification about this device to its window.
  void post(UINT message, WAVEHDR* header = nullptr) const;

 protected:
  // The buffering asked of the server and the stream flags (pa_stream_flags_t).
  virtual pa_buffer_attr bufferAttributes() const = 0;
  virtual unsigned streamFlags() const = 0;
  // The stream is ready: set the data callback.
  virtual void onConnected() = 0;
  // The server or the stream went away: hand back every buffer held.
  virtual void onFailed() = 0;

  // Marks a buffer handed back by the device (see WaveBackend).
  static void complete(WAVEHDR& header);
  // Sends a request to the server without waiting for its answer.
  static void sendAndForget(struct pa_operation* op);

  pa_stream* stream_ = nullptr;
  bool failed_ = false;  // the stream is gone; buffers are no longer served
  const PulseSampleFormat format_;

 private:
  static void onStateChanged(pa_stream* stream, void* self);

  std::shared_ptr<PulseConnection> connection_;
  const PulseDirection direction_;
  const std::int32_t handle_;
  const HWND notify_;
  bool wasReady_ = false;
};
