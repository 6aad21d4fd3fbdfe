// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/skewed_source.h"

#include "platform/pulse/realtime.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the writer wakes up to pass on what the recording brought.
constexpr std::chrono::microseconds kTick{2000};
constexpr double kRate = 44100;
// How far the device runs behind the recording it passes on: room for the
// recording's own steps (its fragments), a fixed part of the lag.
constexpr double kBehindFrames = 4410;
// The recording comes in pieces of 10 ms.
constexpr double kPieceFrames = 441;
// Own timer: how long the rig's clock is watched before the device's clock
// starts, and how fast the filter follows it: within about a second, so
// that the device keeps the rig's rate when that changes (the program's
// start makes the rig run some hundred ppm faster for seconds). The filter
// takes the recording's earliest arrivals, which the rig's periods do not
// move (ArrivalClock), so they leave a few tenths of a millisecond in the
// device's timing. Slower (0.1 Hz) the device ran 250 ppm apart from the
// rig for ten seconds after the program started.
constexpr double kWarmUpFrames = 2 * kRate;
constexpr double kBandwidthHz = 1.0;
// The stretch of writing over which the lowest delay is one figure (10 s).
constexpr std::uint64_t kDelayWindowFrames = 441000;

}  // namespace

SkewedSource::SkewedSource(double ppm, const std::string& folder, const SkewedSourcePace& pace, std::string name,
                           std::string recordFrom)
    : device_(PipeDevice::Kind::kSource, std::move(name), folder, "format=u8 rate=44100 channels=1"),
      pace_(pace),
      rigClock_(kPieceFrames, kRate, kBandwidthHz) {
  if (device_.ok()) thread_ = std::thread(&SkewedSource::run, this, ppm, std::move(recordFrom));
}

SkewedSource::~SkewedSource() {
  device_.stop();
  if (thread_.joinable()) thread_.join();
}

void SkewedSource::record(const std::string& source) {
  // A device keeps its pace on a busy machine, as a sound card does.
  AskRealTimeScheduling();
  const pa_sample_spec spec{PA_SAMPLE_U8, 44100, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(kPieceFrames);
  int error = 0;
  pa_simple* in = pa_simple_new(nullptr, "quarvel-skewed-source", PA_STREAM_RECORD, source.c_str(), "skewed clock",
                                &spec, nullptr, &attr, &error);
  if (in == nullptr) {
    device_.fail("cannot record " + source + ": " + pa_strerror(error));
    return;
  }
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kPieceFrames));
  while (device_.running()) {
    if (pa_simple_read(in, chunk.data(), chunk.size(), &error) < 0) {
      device_.fail("recording " + source + " failed: " + pa_strerror(error));
      break;
    }
    std::lock_guard<std::mutex> hold(recordedLock_);
    recorded_.insert(recorded_.end(), chunk.begin(), chunk.end());
    recordedEnd_ += chunk.size();
    recordedAt_ = Clock::now();
    rigClock_.onPiece(std::chrono::duration<double>(recordedAt_.time_since_epoch()).count());
  }
  pa_simple_free(in);
}

void SkewedSource::waitForPiece(double speed) {
  if (!pace_.ownTimer) {
    nextWake_ += kTick;
    std::this_thread::sleep_until(nextWake_);
    return;
  }
  // Piece n is complete once the device has captured n pieces: at the rig's
  // frame rigStart_ + n pieces / speed. The device hands it on up to the
  // jitter before or after, never before the piece ahead of it.
  ++pieces_;
  double seconds = 0;
  {
    std::lock_guard<std::mutex> hold(recordedLock_);
    seconds = rigClock_.secondsAt(rigStart_ + static_cast<double>(piecesDue()) / speed);
  }
  std::uniform_real_distribution<double> jitter(-pace_.jitterMs, pace_.jitterMs);
  seconds += jitter(jitter_) / 1000.0;
  nextWake_ =
      std::max(nextWake_,
               Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))));
  std::this_thread::sleep_until(nextWake_);
}

std::uint64_t SkewedSource::piecesDue() const {
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(pieces_) * pace_.pieceMs * kRate / 1000.0));
}

std::uint64_t SkewedSource::dueFrames(double speed, std::uint64_t startFrames) {
  if (pace_.ownTimer) return piecesDue();
  // The rig's clock, counted in recorded frames, times the speed. Between
  // two pieces of recording it runs on at its nominal pace (at most a piece
  // ahead), so that the device writes in small steps, as a sound card with
  // a short period does.
  const double sincePiece = std::chrono::duration<double>(Clock::now() - recordedAt_).count() * kRate;
  const double rigFrames = static_cast<double>(recordedEnd_ - startFrames) + std::min(sincePiece, kPieceFrames);
  return static_cast<std::uint64_t>(rigFrames * speed);
}

void SkewedSource::run(double ppm, const std::string& recordFrom) {
  // A device keeps its pace on a busy machine, as a sound card does.
  AskRealTimeScheduling();
  const std::string& pipe = device_.pipe();
  // The server holds the pipe open for reading and writing, so this open
  // does not wait for a reader.
  const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    device_.fail("cannot open " + pipe + ": " + std::strerror(errno));
    return;
  }
  std::thread recorder(&SkewedSource::record, this, recordFrom);
  const auto recordedFrames = [this] {
    std::lock_guard<std::mutex> hold(recordedLock_);
    return recordedEnd_;
  };
  // The recording starts when the server's monitor does (an idle sink's may
  // take a second or two); the device's clock starts once it is well under
  // way (on its own timer: once the rig's clock is known well).
  const double wait = pace_.ownTimer ? kWarmUpFrames : kBehindFrames;
  while (device_.running() && static_cast<double>(recordedFrames()) < wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Written frame k is recorded frame firstFrame + k / speed, a fixed
  // distance behind the recording when the clocks agree.
  const double speed = 1.0 + ppm * 1e-6;
  const std::uint64_t startFrames = recordedFrames();
  std::uint64_t written = 0;
  std::vector<std::uint8_t> out;
  std::int64_t windowLow = -1;  // the lowest delay in the stretch under way
  std::uint64_t windowEnd = kDelayWindowFrames;
  nextWake_ = Clock::now();
  {
    std::lock_guard<std::mutex> hold(recordedLock_);
    rigStart_ = rigClock_.framesAt(std::chrono::duration<double>(nextWake_.time_since_epoch()).count());
  }
  const double firstFrame = (pace_.ownTimer ? rigStart_ : static_cast<double>(startFrames)) - kBehindFrames;
  while (device_.running()) {
    waitForPiece(speed);
    out.clear();
    std::int64_t delay = -1;
    {
      std::lock_guard<std::mutex> hold(recordedLock_);
      const std::uint64_t due = dueFrames(speed, startFrames);
      while (written + out.size() < due) {
        const auto source = static_cast<std::uint64_t>(firstFrame + static_cast<double>(written + out.size()) / speed);
        while (!recorded_.empty() && recordedEnd_ - recorded_.size() < source) recorded_.pop_front();
        // A device on its own timer does not wait for the recording: should
        // that fall behind by more than the distance, silence goes out.
        const bool there = source < recordedEnd_ && !recorded_.empty();
        out.push_back(there ? recorded_[static_cast<std::size_t>(source - (recordedEnd_ - recorded_.size()))]
                            : std::uint8_t{128});
        delay = static_cast<std::int64_t>(recordedEnd_) - static_cast<std::int64_t>(source);
      }
    }
    if (out.empty()) continue;
    if (windowLow < 0 || delay < windowLow) windowLow = delay;
    if (written < kDelayWindowFrames) {
      delayAtStart_ = windowLow;
      delayLately_ = windowLow;
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::write(fd, out.data() + sent, out.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        device_.fail("writing the pipe source failed");
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    written += sent;
    framesWritten_ = written;
    if (written >= windowEnd && windowLow >= 0) {
      delayLately_ = windowLow;
      windowLow = -1;
      windowEnd += kDelayWindowFrames;
    }
  }
  device_.stop();
  recorder.join();
  close(fd);
}
