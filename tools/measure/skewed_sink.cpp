// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/skewed_sink.h"

#include "platform/pulse/realtime.h"

#include <fcntl.h>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100;
constexpr std::size_t kChannels = 16;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
// The pipe: 8 pages, 512 frames (11.6 ms). The server writes a page at a
// time once a page is free, so the pipe holds seven to eight pages.
constexpr int kPipeBytes = 32768;
// Frames the server may be behind the device's clock before the device
// plays silence in their place (50 ms).
constexpr std::uint64_t kGiveUpFrames = 2205;
// How often the reader wakes up: the device's clock ticks this finely.
constexpr std::chrono::microseconds kTick{2000};
// pspk's buffer: room for the reader's own hiccups, a fixed part of the lag.
constexpr std::uint32_t kForwardBufferBytes = 4410;

// aux0,aux1,...: positions without a meaning, onto which the server copies
// a mono stream unchanged.
std::string AuxChannels() {
  std::string map;
  for (std::size_t c = 0; c < kChannels; ++c) map += (c == 0 ? "aux" : ",aux") + std::to_string(c);
  return map;
}

std::uint8_t ToU8(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 128.0f) + 128, 0L, 255L)); }

}  // namespace

SkewedSink::SkewedSink(double ppm, const std::string& folder, std::string name, std::string forwardTo)
    : device_(PipeDevice::Kind::kSink, std::move(name), folder,
              "format=float32le rate=44100 channels=" + std::to_string(kChannels) + " channel_map=" + AuxChannels()) {
  if (device_.ok()) thread_ = std::thread(&SkewedSink::run, this, ppm, std::move(forwardTo));
}

SkewedSink::~SkewedSink() {
  device_.stop();
  if (thread_.joinable()) thread_.join();
}

void SkewedSink::run(double ppm, const std::string& forwardTo) {
  // A device keeps its pace on a busy machine, as a sound card does.
  AskRealTimeScheduling();
  const std::string& pipe = device_.pipe();
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    device_.fail("cannot open " + pipe + ": " + std::strerror(errno));
    return;
  }
  // Connected before the clock starts: what is read from then on is played
  // with the same delay throughout.
  const pa_sample_spec spec{PA_SAMPLE_U8, 44100, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = kForwardBufferBytes;
  // Playback starts half full; the server asks for small pieces, so that a
  // write never waits long.
  attr.prebuf = kForwardBufferBytes / 2;
  attr.minreq = 441;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "quarvel-skewed-sink", PA_STREAM_PLAYBACK, forwardTo.c_str(), "skewed clock",
                                 &spec, nullptr, &attr, &error);
  if (out == nullptr) {
    device_.fail("cannot play into " + forwardTo + ": " + pa_strerror(error));
    close(fd);
    return;
  }
  // An idle sink may take a second or two before it plays: wait for that
  // with silence, so that the clock starts with the onward path running.
  const std::vector<std::uint8_t> silence(kForwardBufferBytes, 128);
  if (pa_simple_write(out, silence.data(), silence.size(), &error) < 0) {
    device_.fail("cannot play into " + forwardTo + ": " + pa_strerror(error));
    pa_simple_free(out);
    close(fd);
    return;
  }
  // What the server rendered before anyone read is old: drop it. Then make
  // the pipe small, so that the server renders little ahead.
  std::vector<char> bytes(65536);
  while (read(fd, bytes.data(), bytes.size()) > 0) {}
  fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  std::thread forward(&SkewedSink::forward, this, out, forwardTo);
  const double speed = 1.0 + ppm * 1e-6;
  const Clock::time_point start = Clock::now();
  std::uint64_t read = 0;       // frames read from the pipe (or played as silence)
  std::uint64_t passed = 0;     // frames passed on
  std::uint64_t firstKept = 0;  // the read frame that kept.front() is
  std::deque<std::uint8_t> kept;
  std::vector<std::uint8_t> onward;
  for (Clock::time_point tick = start; device_.running();) {
    tick += kTick;
    std::this_thread::sleep_until(tick);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto due = static_cast<std::uint64_t>(elapsed * kRate * speed);
    if (due <= read) continue;
    const std::size_t want = static_cast<std::size_t>(due - read) * kFrameBytes;
    bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd, bytes.data() + got, want - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else if (!(n < 0 && errno == EINTR)) {
        device_.fail("reading the pipe sink failed");
        break;
      }
    }
    // A device does not wait for its server: what was not rendered in time
    // plays as silence (the rest of a part frame waits for the next tick).
    const std::size_t whole = got / kFrameBytes;
    for (std::size_t f = 0; f < whole; ++f) {
      float v = 0;
      std::memcpy(&v, bytes.data() + f * kFrameBytes, sizeof v);
      kept.push_back(ToU8(v));
    }
    const std::size_t part = got - whole * kFrameBytes;
    if (part > 0) {
      // Finish the part frame so that the pipe stays on frame boundaries.
      // The server writes whole frames, so the rest is on its way: wait for
      // it a tick at a time, but never past a stop, an error or the pipe's end.
      std::size_t rest = kFrameBytes - part;
      while (rest > 0 && device_.running()) {
        const ssize_t n = ::read(fd, bytes.data() + got, rest);
        if (n > 0) {
          rest -= static_cast<std::size_t>(n);
          got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
          pollfd ready{fd, POLLIN, 0};
          ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(kTick).count()));
        } else if (n == 0) {
          device_.fail("the pipe sink's pipe ended inside a frame");
        } else if (errno != EINTR) {
          device_.fail(std::string("reading the pipe sink failed: ") + std::strerror(errno));
        }
      }
      if (rest > 0) break;  // stopped or failed
      float v = 0;
      std::memcpy(&v, bytes.data() + whole * kFrameBytes, sizeof v);
      kept.push_back(ToU8(v));
    }
    read += (got + kFrameBytes - 1) / kFrameBytes;
    if (read < due) {
      ++lateReads_;
      // Less than due was there: this thread woke late and the pipe ran
      // low, or the server is slow. The rest comes with the next ticks,
      // so that no frame is lost and the device keeps its pace; only a
      // server that renders nothing for long (an idle sink) makes the
      // device play silence and go on.
      if (due - read > kGiveUpFrames) {
        kept.insert(kept.end(), static_cast<std::size_t>(due - read), std::uint8_t{128});
        read = due;
      }
    }
    framesRead_ = read;
    // Output frame k on the rig's clock is read frame k * speed.
    onward.clear();
    for (;;) {
      const auto source = static_cast<std::uint64_t>(static_cast<double>(passed) * speed);
      if (source >= read) break;
      while (firstKept < source && !kept.empty()) {
        kept.pop_front();
        ++firstKept;
      }
      onward.push_back(kept.front());
      ++passed;
    }
    {
      std::lock_guard<std::mutex> hold(onwardLock_);
      onward_.insert(onward_.end(), onward.begin(), onward.end());
    }
    onwardReady_.notify_one();
  }
  device_.stop();
  onwardReady_.notify_one();
  forward.join();
  close(fd);
}

void SkewedSink::forward(pa_simple* out, const std::string& sink) {
  // A device keeps its pace on a busy machine, as a sound card does.
  AskRealTimeScheduling();
  int error = 0;
  std::vector<std::uint8_t> batch;
  while (device_.ok()) {
    {
      std::unique_lock<std::mutex> hold(onwardLock_);
      onwardReady_.wait(hold, [this] { return device_.stopping() || !onward_.empty(); });
      if (onward_.empty()) break;
      batch.swap(onward_);
      onward_.clear();
    }
    if (pa_simple_write(out, batch.data(), batch.size(), &error) < 0) {
      device_.fail(std::string("passing on into ") + sink + " failed: " + pa_strerror(error));
      break;
    }
  }
  pa_simple_free(out);
}
