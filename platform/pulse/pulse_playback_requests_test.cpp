// SPDX-License-Identifier: GPL-3.0-or-later
// The player writes on its own schedule with prebuffering off (a block as
// each recorded one is done), so the server's requests for more are only
// wake-ups of the connection's thread. On the private test server
// (scripts/test-env): a playback with the player's buffering, fed as the
// player feeds it, is asked for more at most about once a second once it
// runs (PipeWire's pulse server asks once per minreq of sound played; it
// asked after every block with a minreq shorter than a block).
#include "platform/pulse/pulse_format.h"
#include "platform/pulse/pulse_latency.h"
#include "platform/pulse/pulse_output.h"

#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 2048;  // 8-bit mono: 46.44 ms
constexpr auto kBlockTime = std::chrono::microseconds(46440);

struct Playback {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  int requests = 0;  // the server's requests since counting began
  bool counting = false;

  ~Playback() {
    if (loop != nullptr) pa_threaded_mainloop_stop(loop);
    if (stream != nullptr) pa_stream_unref(stream);
    if (context != nullptr) pa_context_unref(context);
    if (loop != nullptr) pa_threaded_mainloop_free(loop);
  }

  // Waits (with the lock held) until the context or stream settles.
  template <class Ready>
  bool WaitFor(Ready ready) {
    for (int i = 0; i < 500 && !ready(); ++i) {
      pa_threaded_mainloop_unlock(loop);
      std::this_thread::sleep_for(10ms);
      pa_threaded_mainloop_lock(loop);
    }
    return ready();
  }

  bool Connect(const pa_buffer_attr& attr) {
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "requests test");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    const bool ready = WaitFor([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    if (ready) {
      const pa_sample_spec spec{PA_SAMPLE_U8, 44100, 1};
      stream = pa_stream_new(context, "requests test", &spec, nullptr);
      pa_stream_set_write_callback(
          stream,
          [](pa_stream*, std::size_t, void* self) {
            auto* p = static_cast<Playback*>(self);
            if (p->counting) ++p->requests;
          },
          this);
      pa_stream_connect_playback(stream, nullptr, &attr, static_cast<pa_stream_flags_t>(0), nullptr, nullptr);
    }
    const bool streaming = ready && WaitFor([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
    pa_threaded_mainloop_unlock(loop);
    return streaming;
  }

  // A block as the player writes it: the first a lead ahead of where the
  // server reads, each later one right after the one before.
  void Write(bool first) {
    const std::vector<char> block(kBlock, static_cast<char>(0x80));
    const PulseSampleFormat format{false, 1, 44100};
    pa_threaded_mainloop_lock(loop);
    pa_stream_write(stream, block.data(), block.size(), nullptr,
                    first ? static_cast<std::int64_t>(format.bytesFor(kPulsePlaybackLeadUs)) : 0,
                    first ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(loop);
  }
};

TEST(PlaybackRequests, AStreamFedAtThePlayersPaceIsAskedForMoreAtMostOnceASecond) {
  Playback playback;
  ASSERT_TRUE(playback.Connect(PlaybackBufferAttributes(PulseSampleFormat{false, 1, 44100})));
  auto next = std::chrono::steady_clock::now();
  constexpr int kBlocks = 65;  // 3 s
  constexpr int kUncounted = 10;
  for (int block = 0; block < kBlocks; ++block) {
    playback.Write(block == 0);
    // What the server asks for at the start (up to its target) is not counted.
    if (block == kUncounted) {
      pa_threaded_mainloop_lock(playback.loop);
      playback.counting = true;
      pa_threaded_mainloop_unlock(playback.loop);
    }
    next += kBlockTime;
    std::this_thread::sleep_until(next);
  }
  pa_threaded_mainloop_lock(playback.loop);
  const int requests = playback.requests;
  pa_threaded_mainloop_unlock(playback.loop);
  const auto counted = std::chrono::duration<double>((kBlocks - kUncounted) * kBlockTime).count();
  EXPECT_LE(requests, static_cast<int>(counted) + 1) << "requests in " << counted << " s";
}

}  // namespace
