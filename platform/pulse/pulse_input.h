// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open recording device: a record stream that fills the queued buffers in
// order and hands each back (MM_WIM_DATA) as soon as it is full. While no
// stream runs (before the first one is ready, or while the server is away)
// the queued buffers stay queued and a start or stop is kept for the next
// stream. While no buffer is queued (the window is busy), what is recorded
// waits in the stream's receive queue and fills the next buffers once they
// are queued: nothing recorded is lost, so every byte keeps its place in the
// recording, which the player's fixed lag relies on. Once a block is handed
// back, the device lets the connection rest through the server's pieces
// until the one before the piece that can complete the next block is due:
// the loop's thread then wakes about twice a block instead of once a piece.
// Every member function is called with the connection's loop lock held.

#include "platform/pulse/pulse_stream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// Where a recording stands on its own device's clock, for a player that
// follows that clock.
struct RecordingPosition {
  // Frames the device has captured in this run so far, those still on their
  // way to the buffers included; nullopt before the server has said.
  std::optional<double> capturedFrames;
  // Changes whenever the count starts anew (a start, a new stream).
  std::uint64_t run;
  // The server hands the recording on in pieces (its source's period), and
  // a block is complete when the piece holding its end comes: the largest
  // piece so far in this run, and how many frames of the piece that
  // completed the last block came after that block's end. A block thus
  // comes up to a piece after its end; the last one came `leftoverFrames`
  // after.
  double pieceFrames = 0;
  double leftoverFrames = 0;
  // Which clock the recording device runs on (PulseStream::deviceClock).
  std::optional<std::string> clock;
};

// The buffering a recording asks of the server (see pulse_latency.h);
// oneClock: the server runs every device on one clock.
pa_buffer_attr RecordBufferAttributes(const PulseSampleFormat& format, bool oneClock);

// How long a recording can leave the server's pieces waiting once a block is
// complete: the pieces come every `pieceBytes` of sound, and the next block
// needs `missingBytes` more, so it cannot be complete before the
// ceil(missing / piece)-th piece from now; the rest ends when the one before
// that is due, a whole piece ahead of the earliest end of the block. Zero
// when the next piece may complete it.
std::chrono::microseconds RestBeforeNextBlock(std::size_t missingBytes, std::size_t pieceBytes, double bytesPerSecond);

class PulseInput : public PulseStream {
 public:
  PulseInput(std::shared_ptr<PulseConnection> connection, HWAVEIN handle, HWND notify, PulseSampleFormat format,
             std::optional<std::uint32_t> deviceIndex);

  MMRESULT start();
  // Stops recording; hands back the buffer being filled, with what it holds.
  MMRESULT stop();
  // Stops recording and hands back every queued buffer.
  MMRESULT reset();
  MMRESULT add(WAVEHDR& header);
  // nullopt while not recording.
  std::optional<RecordingPosition> position() const;

 protected:
  pa_buffer_attr bufferAttributes() const override;
  unsigned streamFlags() const override;
  void onConnected() override;
  void onFailed() override;

 private:
  static void onReadable(pa_stream* stream, std::size_t bytes, void* self);
  // Moves what the server has recorded into the queued buffers, as far as
  // they take it.
  void drain();
  // Moves recorded bytes (nullptr: a hole, filled with silence) into the
  // queued buffers; the count taken.
  std::size_t fill(const char* data, std::size_t bytes);
  void handBackFront();
  // Hands back the buffer being filled, if anything is in it.
  void handBackPartlyFilled();
  void setCorked(bool corked);
  // The recording's count starts anew.
  void startRun();
  // After a block was handed back, on the loop's thread: lets the
  // connection rest until the next block can be near.
  void restUntilTheNextBlock();

  std::deque<WAVEHDR*> queue_;
  std::size_t peekTaken_ = 0;     // bytes of the stream's current fragment already taken
  std::size_t largestPiece_ = 0;  // bytes, in this run
  std::size_t lastLeftover_ = 0;  // bytes of the piece that completed the last block, after its end
  bool started_ = false;
  std::uint64_t run_ = 0;
  std::uint64_t handedBack_ = 0;  // buffers handed back so far
};
