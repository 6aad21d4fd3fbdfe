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
// that old sound does not pile up and play late. Every member function is
// called with the connection's loop lock held.

#include "platform/pulse_stream.h"

#include <vector>

class PulseOutput : public PulseStream {
 public:
  PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify, PulseSampleFormat format,
              std::optional<std::uint32_t> deviceIndex);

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

  std::vector<char> carry_;  // less than a frame, left over from the block before
  bool anchored_ = false;    // the lag is fixed: the next bytes follow the last ones
};
