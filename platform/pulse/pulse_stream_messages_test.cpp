// SPDX-License-Identifier: GPL-3.0-or-later
// What the server sends to streams with the backend's buffering, on the
// private test server (scripts/test-env). Each message wakes the
// connection's thread, so the backend asks for buffering that keeps them
// few:
//  - the player writes on its own schedule with prebuffering off (a block
//    as each recorded one is done), so the server's requests for more are
//    only wake-ups: a playback fed at the player's pace is asked at most
//    about once a second (PipeWire's pulse server asks once per minreq of
//    sound played; it asked after every block with a minreq shorter than a
//    block);
//  - PipeWire's pulse server hands the recording on in pieces of the
//    fragment asked for, so there a recording comes about a block at a
//    time (it came in four pieces a block with an 11.6 ms fragment).
#include "platform/pulse/pulse_format.h"
#include "platform/pulse/pulse_input.h"
#include "platform/pulse/pulse_latency.h"
#include "platform/pulse/pulse_output.h"

#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 2048;  // 8-bit mono: 46.44 ms
constexpr auto kBlockTime = std::chrono::microseconds(46440);
const PulseSampleFormat kFormat{false, 1, 44100};

// One stream on the server, on a threaded loop of its own; counts the
// server's messages to it (requests to a playback, pieces to a recording)
// once counting has begun.
class RigStream {
 public:
  RigStream() = default;
  RigStream(const RigStream&) = delete;
  RigStream& operator=(const RigStream&) = delete;
  ~RigStream() {
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) pa_stream_unref(stream_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  bool ConnectPlayback(const pa_buffer_attr& attr) {
    return Connect([&] {
      pa_stream_set_write_callback(
          stream_, [](pa_stream*, std::size_t, void* self) { Count(self, 0); }, this);
      pa_stream_connect_playback(stream_, nullptr, &attr, static_cast<pa_stream_flags_t>(0), nullptr, nullptr);
    });
  }

  bool ConnectRecording(const pa_buffer_attr& attr) {
    return Connect([&] {
      pa_stream_set_read_callback(
          stream_,
          [](pa_stream* stream, std::size_t, void* self) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
              Count(self, bytes);
              pa_stream_drop(stream);
            }
          },
          this);
      pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY);
    });
  }

  // A block as the player writes it: the first a lead ahead of where the
  // server reads, each later one right after the one before.
  void WriteBlock(bool first) {
    const std::vector<char> block(kBlock, static_cast<char>(0x80));
    Locked([&] {
      pa_stream_write(stream_, block.data(), block.size(), nullptr,
                      first ? static_cast<std::int64_t>(kFormat.bytesFor(PulsePlaybackLeadUs(OnPipeWire()))) : 0,
                      first ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
    });
  }

  void StartCounting() {
    Locked([&] { counting_ = true; });
  }
  int Messages() {
    int n = 0;
    Locked([&] { n = messages_; });
    return n;
  }
  std::size_t Bytes() {
    std::size_t n = 0;
    Locked([&] { n = bytes_; });
    return n;
  }
  bool OnPipeWire() const { return serverName_.find("PipeWire") != std::string::npos; }

 private:
  static void Count(void* self, std::size_t bytes) {
    auto* s = static_cast<RigStream*>(self);
    if (!s->counting_) return;
    ++s->messages_;
    s->bytes_ += bytes;
  }

  template <class Call>
  void Locked(Call call) {
    pa_threaded_mainloop_lock(loop_);
    call();
    pa_threaded_mainloop_unlock(loop_);
  }

  // Waits (with the lock held) until ready() holds, for up to 5 s.
  template <class Ready>
  bool WaitFor(Ready ready) {
    for (int i = 0; i < 500 && !ready(); ++i) {
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(10ms);
      pa_threaded_mainloop_lock(loop_);
    }
    return ready();
  }

  template <class MakeStream>
  bool Connect(MakeStream connectStream) {
    pa_threaded_mainloop_start(loop_);
    bool streaming = false;
    Locked([&] {
      context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "stream messages test");
      pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
      if (!WaitFor([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) return;
      pa_operation_unref(pa_context_get_server_info(
          context_,
          [](pa_context*, const pa_server_info* info, void* self) {
            static_cast<RigStream*>(self)->serverName_ = info != nullptr ? info->server_name : "?";
          },
          this));
      const pa_sample_spec spec{PA_SAMPLE_U8, kFormat.rate, kFormat.channels};
      stream_ = pa_stream_new(context_, "stream messages test", &spec, nullptr);
      connectStream();
      streaming = WaitFor([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY && !serverName_.empty(); });
    });
    return streaming;
  }

  pa_threaded_mainloop* loop_ = pa_threaded_mainloop_new();
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string serverName_;
  bool counting_ = false;
  int messages_ = 0;
  std::size_t bytes_ = 0;
};

TEST(StreamMessages, APlaybackFedAtThePlayersPaceIsAskedForMoreAtMostOnceASecond) {
  RigStream playback;
  ASSERT_TRUE(playback.ConnectPlayback(PlaybackBufferAttributes(kFormat)));
  constexpr int kBlocks = 65;     // 3 s
  constexpr int kUncounted = 10;  // what the server asks for at the start
  auto next = std::chrono::steady_clock::now();
  for (int block = 0; block < kBlocks; ++block) {
    playback.WriteBlock(block == 0);
    if (block == kUncounted) playback.StartCounting();
    next += kBlockTime;
    std::this_thread::sleep_until(next);
  }
  const auto counted = std::chrono::duration<double>((kBlocks - kUncounted) * kBlockTime).count();
  EXPECT_LE(playback.Messages(), static_cast<int>(counted) + 1) << "requests in " << counted << " s";
}

TEST(StreamMessages, OnPipeWireARecordingComesABlockAtATime) {
  RigStream recording;
  ASSERT_TRUE(recording.ConnectRecording(RecordBufferAttributes(kFormat, true)));
  if (!recording.OnPipeWire()) GTEST_SKIP() << "PulseAudio hands a recording on once a period of its source";
  std::this_thread::sleep_for(500ms);
  recording.StartCounting();
  std::this_thread::sleep_for(2s);
  const double blocks = static_cast<double>(recording.Bytes()) / kBlock;
  ASSERT_GT(blocks, 30);
  EXPECT_LE(recording.Messages(), blocks * 1.25 + 1) << recording.Bytes() << " bytes";
}

}  // namespace
