#pragma once
// An open playback device: the written blocks wait here, in order, and go to
// the server only as fast as it asks for them, so the server holds no more
// than its target length. A block counts as done (MM_WOM_DONE) once the
// server holds all of its bytes. Whenever playback starts from empty (at the
// start, after a reset, after the server ran dry), a short lead of silence
// goes first, so that each next block arrives before the one before it has
// run out, even when it comes a little late. While no stream runs (before the
// first one is ready, or while the server is away) nothing can be played: the
// blocks waiting and every block written then are handed back at once, so that
// old sound does not pile up and play late. Every member function is called
// with the connection's loop lock held.

#include "platform/pulse_stream.h"

#include <deque>
#include <vector>

class PulseOutput : public PulseStream {
 public:
  PulseOutput(std::shared_ptr<PulseConnection> connection, HWAVEOUT handle, HWND notify, PulseSampleFormat format,
              std::optional<std::uint32_t> deviceIndex);

  MMRESULT write(WAVEHDR& header);
  // Drops what the server still holds and hands back every block not yet done.
  MMRESULT reset();

 protected:
  pa_buffer_attr bufferAttributes() const override;
  unsigned streamFlags() const override;
  void onConnected() override;
  void onFailed() override;

 private:
  struct Pending {
    WAVEHDR* header;
    std::size_t sent;  // bytes of the block already passed on
  };

  static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void onUnderflow(pa_stream* stream, void* self);
  static void onStarted(pa_stream* stream, void* self);
  // Writes the lead of silence that a stream starting from empty plays first.
  void writeLead();
  // Passes on as much as the server has room for.
  void feed();
  // Moves up to `bytes` waiting bytes to `to`, completing the blocks emptied.
  void take(char* to, std::size_t bytes);
  // Completes blocks whose every byte has been passed on, from the front.
  void completeSentBlocks();
  // Moves a last part frame, which cannot be written alone, out of its block.
  void keepPartFrame();
  void handBackFront();

  std::deque<Pending> queue_;
  std::size_t waiting_ = 0;  // bytes in queue_ and carry_ not yet passed on
  std::vector<char> carry_;  // less than a frame, taken from blocks already done
  bool idle_ = true;         // the server is not playing: at the start, or after it ran dry
};
