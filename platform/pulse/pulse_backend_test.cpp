// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-server backend on the private test server (scripts/test-env):
// recording from the default source (pmic.monitor), playing to the default
// sink (pspk), device ids, formats, no server at all or one that never
// answers, and a server that goes away while streams run and comes back.
#include "platform/pulse/pulse_backend.h"

#include "platform/api/event_loop.h"
#include "platform/api/hwnd.h"
#include "platform/api/mmsystem.h"
#include "platform/testing/bound_report.h"
#include "platform/testing/command_output.h"
#include "platform/testing/pulse_rig.h"
#include "platform/testing/pulse_simple_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD kBlock = 2048;

WAVEFORMATEX Format(WORD bits = 8, WORD channels = 1, DWORD rate = 44100, WORD tag = WAVE_FORMAT_PCM) {
  const WORD align = static_cast<WORD>(channels * bits / 8);
  return {tag, channels, rate, align * rate, align, bits, 0};
}

// A notification window that writes down every device notification and
// hands each to onMessage, when set, as a component would.
class Notifications {
 public:
  Notifications()
      : window_(AllocateHWnd([this](TMessage& m) {
          got_.push_back(m);
          if (onMessage) onMessage(m);
        })) {}
  ~Notifications() { DeallocateHWnd(window_); }
  DWORD_PTR callback() const { return window_; }
  std::size_t count(UINT msg) const {
    return static_cast<std::size_t>(
        std::count_if(got_.begin(), got_.end(), [msg](const TMessage& m) { return m.Msg == msg; }));
  }
  bool waitFor(UINT msg, std::size_t n, std::chrono::milliseconds timeout = 5s) {
    return WaitUntil([&] { return count(msg) >= n; }, timeout);
  }
  // The headers of the given notifications, in the order they arrived.
  std::vector<WAVEHDR*> headers(UINT msg) const {
    std::vector<WAVEHDR*> out;
    for (const TMessage& m : got_)
      if (m.Msg == msg) out.push_back(reinterpret_cast<WAVEHDR*>(m.LParam));
    return out;
  }
  const std::vector<TMessage>& all() const { return got_; }
  std::vector<UINT> messages() const {
    std::vector<UINT> out;
    for (const TMessage& m : got_) out.push_back(m.Msg);
    return out;
  }

  std::function<void(const TMessage&)> onMessage;

 private:
  std::vector<TMessage> got_;
  HWND window_;
};

// Buffers with their headers, prepared on one device.
struct Buffers {
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
  Buffers(std::size_t count, DWORD size) : data(count, std::vector<char>(size)), headers(count) {
    for (std::size_t i = 0; i < count; ++i) headers[i] = WAVEHDR{data[i].data(), size, 0, 0, 0, 0, nullptr, 0};
  }
  std::vector<WAVEHDR*> pointers() {
    std::vector<WAVEHDR*> out;
    for (auto& h : headers) out.push_back(&h);
    return out;
  }
};

// Whether the rig's server runs every device on one clock (PipeWire).
bool ServerPlaysOnOneClock() { return CommandOutput("pactl info").find("PipeWire") != std::string::npos; }

// Where needle starts in haystack, if it occurs there in one piece.
std::optional<std::size_t> Find(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  if (it == haystack.end()) return std::nullopt;
  return static_cast<std::size_t>(it - haystack.begin());
}

class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetWaveBackend(MakePulseBackend()); }
  void TearDown() override {
    // Whatever a failed check left open gives its buffers back before they go.
    for (const std::int32_t h : inputs_) {
      waveInReset(h);
      waveInClose(h);
    }
    for (const std::int32_t h : outputs_) {
      waveOutReset(h);
      waveOutClose(h);
    }
    SetWaveBackend(std::move(previous_));
  }

  // Buffers that live until the end of the test, after every device is closed.
  Buffers& buffers(std::size_t count, DWORD size) { return buffers_.emplace_back(count, size); }
  // The pattern in whole blocks and one block of silence after them, as a
  // program that plays on sends more: PipeWire's PulseAudio server takes a
  // stream's data in whole graph cycles, and a tail shorter than one cycle
  // (the last 128 bytes on the rig) waits until more follows. The silence
  // pushes the pattern's end out; it need not be heard itself.
  Buffers& patternThenSilence(const std::vector<std::uint8_t>& pattern) {
    const std::size_t count = pattern.size() / kBlock;
    Buffers& b = buffers(count + 1, kBlock);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(b.data[i].data(), pattern.data() + i * kBlock, kBlock);
    std::memset(b.data[count].data(), 0x80, kBlock);
    return b;
  }

  HWAVEIN openInput(Notifications& n, UINT device = WAVE_MAPPER) {
    HWAVEIN h = 0;
    const WAVEFORMATEX f = Format();
    EXPECT_EQ(waveInOpen(&h, device, &f, n.callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    inputs_.push_back(h);
    return h;
  }
  HWAVEOUT openOutput(Notifications& n, UINT device = WAVE_MAPPER) {
    HWAVEOUT h = 0;
    const WAVEFORMATEX f = Format();
    EXPECT_EQ(waveOutOpen(&h, device, &f, n.callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    outputs_.push_back(h);
    return h;
  }
  static void queueInput(HWAVEIN h, Buffers& b) {
    for (WAVEHDR* hdr : b.pointers()) {
      ASSERT_EQ(waveInPrepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveInAddBuffer(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
  static void writeOutput(HWAVEOUT h, Buffers& b) {
    for (WAVEHDR* hdr : b.pointers()) {
      ASSERT_EQ(waveOutPrepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
  static void expectHandedBack(const WAVEHDR& h) {
    EXPECT_NE(h.dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);
  }

  std::unique_ptr<WaveBackend> previous_;
  std::deque<Buffers> buffers_;
  std::vector<std::int32_t> inputs_;
  std::vector<std::int32_t> outputs_;
};

TEST_F(PulseBackendTest, RecordingReturnsFullBuffersInOrderThenStopAndResetHandBackTheRest) {
  Notifications n;
  const HWAVEIN h = openInput(n);
  ASSERT_TRUE(n.waitFor(MM_WIM_OPEN, 1));
  EXPECT_EQ(n.all().front().WParam, static_cast<WPARAM>(h));
  Buffers& b = buffers(4, kBlock);
  queueInput(h, b);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(n.waitFor(MM_WIM_DATA, 2));
  const std::vector<WAVEHDR*> first = n.headers(MM_WIM_DATA);
  EXPECT_EQ(first[0], &b.headers[0]);
  EXPECT_EQ(first[1], &b.headers[1]);
  for (int i = 0; i < 2; ++i) {
    expectHandedBack(b.headers[i]);
    EXPECT_EQ(b.headers[i].dwBytesRecorded, kBlock);
    // Nothing plays into pmic: its monitor gives unsigned 8-bit silence.
    EXPECT_TRUE(
        std::all_of(b.data[i].begin(), b.data[i].end(), [](char c) { return static_cast<std::uint8_t>(c) == 128; }));
  }

  ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  // Reset has returned: every buffer is back, each exactly once, in queue order.
  for (const WAVEHDR& hdr : b.headers) expectHandedBack(hdr);
  ASSERT_TRUE(n.waitFor(MM_WIM_DATA, 4));
  ProcessMessages();
  EXPECT_EQ(n.headers(MM_WIM_DATA), b.pointers());
  for (const WAVEHDR& hdr : b.headers) EXPECT_LE(hdr.dwBytesRecorded, kBlock);
  for (WAVEHDR* hdr : b.pointers()) EXPECT_EQ(waveInUnprepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  EXPECT_TRUE(n.waitFor(MM_WIM_CLOSE, 1));
}

TEST_F(PulseBackendTest, StopHandsBackThePartlyFilledBufferWithWhatItHolds) {
  Notifications n;
  const HWAVEIN h = openInput(n);
  // One buffer of 10 s: it cannot fill up before the stop.
  Buffers& b = buffers(1, 441000);
  queueInput(h, b);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  SimplePlayback signal("pmic", TestPattern(44100, 1));  // makes sure the source runs
  ASSERT_TRUE(WaitUntil([&] { return signal.finished(); }, 5s));
  ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(n.waitFor(MM_WIM_DATA, 1));
  expectHandedBack(b.headers[0]);
  EXPECT_GT(b.headers[0].dwBytesRecorded, 0u);
  EXPECT_LT(b.headers[0].dwBytesRecorded, 441000u);
  EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  ProcessMessages();
  EXPECT_EQ(n.count(MM_WIM_DATA), 1u) << "the buffer must come back exactly once";
}

TEST_F(PulseBackendTest, PlaybackPlaysWrittenBlocksByteForByteAndReportsEachDoneInOrder) {
  SimpleRecording heard("pspk.monitor");
  // An idle null sink starts its monitor up to two seconds late.
  ASSERT_TRUE(WaitUntil([&] { return heard.size() > 4410; }, 5s));
  Notifications n;
  // The device says once how it keeps the lag: by following the recording's
  // clock where the server's devices may run on clocks of their own.
  ::testing::internal::CaptureStderr();
  const HWAVEOUT h = openOutput(n);
  const bool opened = n.waitFor(MM_WOM_OPEN, 1);
  const std::string told = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  const std::string how =
      ServerPlaysOnOneClock() ? "keeps the lag on the server's one clock" : "keeps the lag by following";
  EXPECT_NE(told.find(how), std::string::npos) << told;
  EXPECT_EQ(told.find("keeps the lag"), told.rfind("keeps the lag")) << told;
  constexpr std::size_t kPattern = 9;  // blocks
  const std::vector<std::uint8_t> signal = TestPattern(kPattern * kBlock, 1);
  Buffers& b = patternThenSilence(signal);
  // The server takes every block: nothing is told of a refused one.
  ::testing::internal::CaptureStderr();
  writeOutput(h, b);
  const bool allDone = n.waitFor(MM_WOM_DONE, kPattern + 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("refused a block"), std::string::npos);
  ASSERT_TRUE(allDone);
  EXPECT_EQ(n.headers(MM_WOM_DONE), b.pointers());
  for (const WAVEHDR& hdr : b.headers) expectHandedBack(hdr);
  // The blocks come out one after the other, unchanged. The start may be
  // cut short in the recording: the server rewinds its sink to start the
  // new stream at once, as far back as the sink lets it (here up to about
  // 100 ms), and a monitor cannot take back the silence it has already
  // passed on for that stretch; the blocks a lead after the read position
  // fall into it. So the check begins with the fourth block.
  const std::vector<std::uint8_t> afterStart(signal.begin() + std::ptrdiff_t{3} * kBlock, signal.end());
  EXPECT_TRUE(WaitUntil([&] { return Find(heard.snapshot(), afterStart).has_value(); }, 3s));
  for (WAVEHDR* hdr : b.pointers()) EXPECT_EQ(waveOutUnprepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_TRUE(n.waitFor(MM_WOM_CLOSE, 1));
}

TEST_F(PulseBackendTest, ResetHandsBackBlocksNotYetPlayedAtOnce) {
  Notifications n;
  const HWAVEOUT h = openOutput(n);
  Buffers& b = buffers(8, 44100);  // 8 s of sound: most of it is still waiting
  writeOutput(h, b);
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  for (const WAVEHDR& hdr : b.headers) expectHandedBack(hdr);
  ASSERT_TRUE(n.waitFor(MM_WOM_DONE, 8));
  EXPECT_EQ(n.headers(MM_WOM_DONE), b.pointers());
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// A writer slower than the device makes every block late for its slot, and
// each loses its late part: the device says so once for the whole stretch.
// On one clock it also fixes the lag anew again and again, and says that
// once too, not for each new lag; following the recording's clock, it
// keeps the lag.
TEST_F(PulseBackendTest, BlocksThatKeepComingLateAreToldOnce) {
  // An idle null sink starts its monitor up to two seconds late, and reads
  // nothing of a stream meanwhile: no block would be late.
  SimpleRecording heard("pspk.monitor");
  ASSERT_TRUE(WaitUntil([&] { return heard.size() > 4410; }, 5s));
  Notifications n;
  ::testing::internal::CaptureStderr();
  const HWAVEOUT h = openOutput(n);
  ASSERT_TRUE(n.waitFor(MM_WOM_OPEN, 1));
  // A block of 46 ms every 70 ms, for 2 s: each comes 24 ms after its slot,
  // so three in a row fix the lag anew about every fourth block.
  constexpr std::size_t kBlocks = 29;
  Buffers& b = buffers(kBlocks, kBlock);
  for (WAVEHDR* hdr : b.pointers()) {
    std::memset(hdr->lpData, 0x80, kBlock);
    ASSERT_EQ(waveOutPrepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    WaitUntil([] { return false; }, 70ms);
  }
  const std::string told = ::testing::internal::GetCapturedStderr();
  const auto toldOnce = [&](const std::string& what) {
    const std::size_t first = told.find(what);
    return first != std::string::npos && first == told.rfind(what);
  };
  EXPECT_TRUE(toldOnce("blocks came late for their slots")) << told;
  const std::string anew = "the lag is fixed anew";
  if (ServerPlaysOnOneClock()) EXPECT_TRUE(toldOnce(anew)) << told;
  else EXPECT_EQ(told.find(anew), std::string::npos) << told;
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
}

// On one clock: three blocks late for their slots by a little, one after
// another at the device's pace, make the device fix the lag anew, and the
// next block comes soon after the third of them, while that one still has
// more than the lead queued. The new lag may leave a gap, but must not cut
// the sound still queued: the in-time part of the last late block and the
// block after it both play whole.
TEST_F(PulseBackendTest, ALagFixedAnewKeepsTheSoundStillQueued) {
  if (!ServerPlaysOnOneClock()) GTEST_SKIP() << "the lag is fixed anew only where the server plays on one clock";
  SimpleRecording heard("pspk.monitor");
  // An idle null sink starts its monitor up to two seconds late.
  ASSERT_TRUE(WaitUntil([&] { return heard.size() > 4410; }, 5s));
  Notifications n;
  ::testing::internal::CaptureStderr();
  const HWAVEOUT h = openOutput(n);
  ASSERT_TRUE(n.waitFor(MM_WOM_OPEN, 1));
  constexpr std::size_t kPattern = 6;  // blocks
  const std::vector<std::uint8_t> signal = TestPattern(kPattern * kBlock, 5);
  Buffers& b = patternThenSilence(signal);
  // A new stream's read position starts to move only some cycles after it
  // opened; by then a block's slot is a lead after where it goes in.
  WaitUntil([] { return false; }, 500ms);
  // When each block goes out, after the first; a block lasts 46.4 ms. The
  // second comes 62 ms after the first, 5 ms after its slot began (a lead of
  // 10.8 ms after the first block's end), and with the server's cycles of
  // 5.8 ms about one cycle late; the third and fourth at the device's pace, so
  // they are as late. The fifth comes 21 ms after the fourth (a late block
  // counts at the device's pace from 20 ms on), when the fourth still has
  // about 800 bytes queued, more than the lead of 476.
  constexpr std::array<int, kPattern> kAtMs = {62, 108, 154, 175, 221, 267};
  const Clock::time_point first = Clock::now();
  Clock::time_point last = first;
  for (std::size_t i = 0; i < b.headers.size(); ++i) {
    if (i > 0) {
      // Deadlines keep a slow wait from adding to the next; the fifth still
      // comes at the pace, however late the fourth went out.
      const Clock::time_point at =
          std::max(first + std::chrono::milliseconds(kAtMs[i - 1]), i == 4 ? last + 21ms : Clock::time_point{});
      WaitUntil([&] { return Clock::now() >= at; }, 1s);
    }
    last = Clock::now();
    WAVEHDR* hdr = &b.headers[i];
    ASSERT_EQ(waveOutPrepareHeader(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const std::string told = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(told.find("the lag is fixed anew"), std::string::npos)
      << "the late blocks did not give the lag up: " << told;
  // The fourth block's last half was in time, and the fifth block whole.
  const auto block = [&](std::size_t i, std::size_t from) {
    return std::vector<std::uint8_t>(signal.begin() + static_cast<std::ptrdiff_t>(i * kBlock + from),
                                     signal.begin() + static_cast<std::ptrdiff_t>((i + 1) * kBlock));
  };
  const std::vector<std::uint8_t> fourthTail = block(3, kBlock / 2);
  const std::vector<std::uint8_t> fifth = block(4, 0);
  ASSERT_TRUE(WaitUntil([&] { return Find(heard.snapshot(), block(5, 0)).has_value(); }, 3s))
      << "the last block never played";
  const std::vector<std::uint8_t> output = heard.snapshot();
  const std::optional<std::size_t> tailAt = Find(output, fourthTail);
  const std::optional<std::size_t> fifthAt = Find(output, fifth);
  ASSERT_TRUE(tailAt.has_value()) << "the sound queued when the lag was fixed anew was cut";
  ASSERT_TRUE(fifthAt.has_value()) << "the block that fixed the lag anew did not play whole";
  EXPECT_GE(*fifthAt, *tailAt + fourthTail.size());
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
}

// The recorder's full blocks played straight back, as the window does with
// every effect off: a block that comes back from the input goes out at once
// and its buffer is queued again.
class Loopback {
 public:
  Loopback(HWAVEIN in, HWAVEOUT out) : in_(in), out_(out), window_(AllocateHWnd([this](TMessage& m) { handle(m); })) {}
  ~Loopback() { DeallocateHWnd(window_); }
  DWORD_PTR callback() const { return window_; }
  void setDevices(HWAVEIN in, HWAVEOUT out) {
    in_ = in;
    out_ = out;
  }
  std::size_t played() const { return played_; }

 private:
  void handle(TMessage& m) {
    if (m.Msg != MM_WIM_DATA || static_cast<HWAVEIN>(m.WParam) != in_) return;
    auto* recorded = reinterpret_cast<WAVEHDR*>(m.LParam);
    if (recorded->dwBytesRecorded != recorded->dwBufferLength) return;  // the last, partial one at the end
    WAVEHDR& next = playing_.headers[played_ % playing_.headers.size()];
    std::memcpy(next.lpData, recorded->lpData, recorded->dwBufferLength);
    if (next.dwFlags == 0) waveOutPrepareHeader(out_, &next, sizeof(WAVEHDR));
    if (waveOutWrite(out_, &next, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) ++played_;
    waveInAddBuffer(in_, recorded, sizeof(WAVEHDR));
  }

  HWAVEIN in_;
  HWAVEOUT out_;
  Buffers playing_{8, kBlock};
  std::size_t played_ = 0;
  HWND window_;
};

// What a recording of probe.monitor shows of the loop: the input (left, pmic)
// and the output (right, pspk) on one clock.
struct ProbeSides {
  std::vector<std::uint8_t> in, out;
  explicit ProbeSides(const std::vector<std::uint8_t>& stereo) {
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
      in.push_back(stereo[i]);
      out.push_back(stereo[i + 1]);
    }
  }
  // The lag, in samples, at which a stretch of the input at `at` turns up in the output.
  std::optional<std::size_t> lagOf(std::size_t at, std::size_t length = 512) const {
    if (at + length > in.size()) return std::nullopt;
    const std::vector<std::uint8_t> piece(in.begin() + static_cast<std::ptrdiff_t>(at),
                                          in.begin() + static_cast<std::ptrdiff_t>(at + length));
    const std::optional<std::size_t> found = Find(out, piece);
    if (!found || *found < at) return std::nullopt;
    return *found - at;
  }
};

// The playback keeps the lag it started with: while the player gets every
// block in time the output is the input, byte for byte, D samples later;
// when the loop stalls, the blocks that come too late lose what is already
// behind the server's read position (silence plays there), and the first
// block after that plays D after its input again. Nothing of the input is
// lost meanwhile: the recorder leaves what it could not take at the server.
TEST_F(PulseBackendTest, PlaybackHoldsItsLagThroughAStallOfTheWriter) {
  SimpleRecording probe("probe.monitor", 2);
  ASSERT_TRUE(WaitUntil([&] { return probe.size() > 8820; }, 5s));  // an idle null sink starts late
  Loopback loop(0, 0);
  HWAVEIN in = 0;
  HWAVEOUT out = 0;
  const WAVEFORMATEX f = Format();
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, loop.callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  inputs_.push_back(in);
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, loop.callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  outputs_.push_back(out);
  loop.setDevices(in, out);
  queueInput(in, buffers(4, kBlock));
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitUntil([&] { return loop.played() >= 4; }, 5s));

  constexpr std::size_t kRate = 44100;
  constexpr std::size_t kStall = kRate / 2;  // frames of half a second
  const std::vector<std::uint8_t> signal = TestPattern(4 * kRate, 3);
  SimplePlayback source("pmic", signal);
  WaitUntil([] { return false; }, 1500ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(kStall * 1000 / kRate));  // no message is handled meanwhile
  ASSERT_TRUE(WaitUntil([&] { return source.finished(); }, 10s));
  WaitUntil([] { return false; }, 500ms);  // the end of the signal's way through
  ASSERT_TRUE(source.ok());
  const ProbeSides sides(probe.stop());

  // The very start of a new stream may be cut short (see above): the signal
  // is found by a piece a little into it.
  const std::size_t into = kRate / 10;
  std::optional<std::size_t> start = Find(sides.in, {signal.begin() + into, signal.begin() + into + 512});
  ASSERT_TRUE(start.has_value() && *start >= into) << "the signal is not in the recording of pmic";
  *start -= into;
  const std::optional<std::size_t> lag = sides.lagOf(*start + kRate / 2);
  ASSERT_TRUE(lag.has_value()) << "the signal's first second never came out of pspk";
  EXPECT_GE(*lag, kBlock) << "a sample cannot play before its block is full";
  constexpr std::size_t kMostLag = kRate / 10;
  EXPECT_LT(*lag, kMostLag);
  const std::size_t end = *start + signal.size();
  ASSERT_LE(end + *lag, sides.out.size());
  // Every output sample of the signal's way through is its input sample D
  // later or what the server plays where it has nothing (silence, 128, on
  // PulseAudio; PipeWire 0.3 plays 0 for 8-bit streams): the lag never
  // changes. The stall leaves a stretch of that fill no longer than the
  // stall and a block on either side. (A busy machine may make other blocks
  // late too; each of those loses only its late part.)
  // A stretch ends where 64 samples in a row come through: the fill matches
  // the pattern now and then by chance.
  std::optional<std::uint8_t> fill;
  std::size_t notFill = 0, missed = 0, longest = 0, stretchBegin = 0, lastMiss = 0, firstMiss = 0;
  std::array<std::size_t, 256> otherValues{};  // for the failure message: what played instead
  for (std::size_t i = *start + into; i < end; ++i) {
    const std::uint8_t played = sides.out[i + *lag];
    if (played == sides.in[i]) continue;
    if (!fill) {
      fill = played;
      firstMiss = i - *start;
    }
    if (played != *fill) {
      ++notFill;
      ++otherValues[played];
    }
    if (missed == 0 || i - lastMiss > 64) stretchBegin = i;
    ++missed;
    lastMiss = i;
    longest = std::max(longest, i + 1 - stretchBegin);
  }
  const auto commonest = std::max_element(otherValues.begin(), otherValues.end());
  EXPECT_EQ(notFill, 0u) << "output samples that are neither the input D later nor the server's fill (taken as "
                         << int(fill.value_or(0)) << ", the first mismatch, " << firstMiss
                         << " samples into the signal); the commonest other value " << commonest - otherValues.begin()
                         << " played " << *commonest << " times";
  EXPECT_GT(longest, kRate / 4) << "the stall did not make the blocks late";
  constexpr std::size_t kLongestFill = kStall + std::size_t{2} * kBlock;
  constexpr std::size_t kMostMissed = kRate;
  EXPECT_LT(longest, kLongestFill) << "the lag was not back at D within a block of the stall";
  EXPECT_LT(missed, kMostMissed) << "most of the signal must come through";
  EXPECT_GT(loop.played(), signal.size() / kBlock);
  // The fill can be no shorter than the stall less the lag (what the server
  // held then plays on): the room that counts is above that floor.
  const double perMs = kRate / 1000.0;
  const double fillFloor = double(kStall) - double(*lag);
  ReportBound("stall_lag_ms", double(*lag) / perMs, kMostLag / perMs);
  ReportBound("stall_fill_above_floor_ms", (double(longest) - fillFloor) / perMs,
              (double(kLongestFill) - fillFloor) / perMs);
  ReportBound("stall_missed_ms", double(missed) / perMs, kMostMissed / perMs);
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  ProcessMessages();
}

// The streams of this program on the server: source outputs (recording) or
// sink inputs (playback); the rig's own remap streams belong to no client.
std::vector<std::vector<std::string>> OurStreams(bool input) {
  auto streams = PactlShortList(input ? "source-outputs" : "sink-inputs");
  std::erase_if(streams, [](const auto& row) { return row.size() < 3 || row[2] == "-"; });
  return streams;
}

// Device ids 0, 1, ... are the server's sources (input) or sinks (output)
// in its listing order. One past the end opens (only the server can tell),
// but never reports its open and makes no stream.
TEST_F(PulseBackendTest, DeviceIdsFollowTheServerListing) {
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    const UINT opened = input ? MM_WIM_OPEN : MM_WOM_OPEN;
    const UINT closed = input ? MM_WIM_CLOSE : MM_WOM_CLOSE;
    const auto listing = PactlShortList(input ? "sources" : "sinks");
    ASSERT_GE(listing.size(), 3u);
    Notifications beyond;
    const auto beyondId = static_cast<UINT>(listing.size());
    const std::int32_t missing = input ? openInput(beyond, beyondId) : openOutput(beyond, beyondId);
    for (UINT id = 0; id < listing.size(); ++id) {
      SCOPED_TRACE("device id " + std::to_string(id) + ": " + listing[id][1]);
      Notifications n;
      std::int32_t h = input ? openInput(n, id) : openOutput(n, id);
      ASSERT_TRUE(n.waitFor(opened, 1));
      // The stream row names the index of the device it is connected to.
      const auto streams = OurStreams(input);
      ASSERT_EQ(streams.size(), 1u) << "the device beyond the listing must make no stream";
      EXPECT_EQ(streams[0][1], listing[id][0]);
      EXPECT_EQ(input ? waveInClose(h) : waveOutClose(h), MMSYSERR_NOERROR);
    }
    // The listing it asked for was answered before the first device above
    // opened: it came first on the same connection.
    EXPECT_EQ(input ? waveInClose(missing) : waveOutClose(missing), MMSYSERR_NOERROR);
    ProcessMessages();
    EXPECT_EQ(beyond.messages(), std::vector<UINT>{closed}) << "no open report for a device the server lacks";
  }
}

TEST_F(PulseBackendTest, OpensOnlyFormatsItCanServe) {
  struct Row {
    const char* what;
    WAVEFORMATEX format;
    MMRESULT expected;
  };
  const Row rows[] = {
      {"8-bit mono", Format(8, 1), MMSYSERR_NOERROR},
      {"16-bit stereo", Format(16, 2), MMSYSERR_NOERROR},
      {"8-bit, 8000 Hz", Format(8, 1, 8000), MMSYSERR_NOERROR},
      {"4-bit", Format(4, 1), WAVERR_BADFORMAT},
      {"24-bit", Format(24, 1), WAVERR_BADFORMAT},
      {"32-bit", Format(32, 1), WAVERR_BADFORMAT},
      {"no channels", Format(8, 0), WAVERR_BADFORMAT},
      {"more channels than the server has", Format(8, 33), WAVERR_BADFORMAT},
      {"0 Hz", Format(8, 1, 0), WAVERR_BADFORMAT},
      {"not PCM", Format(8, 1, 44100, 3), WAVERR_BADFORMAT},
  };
  for (const Row& row : rows) {
    for (const bool input : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (input ? " input" : " output"));
      Notifications n;
      std::int32_t h = 0;
      const MMRESULT result = input ? waveInOpen(&h, WAVE_MAPPER, &row.format, n.callback(), 0, CALLBACK_WINDOW)
                                    : waveOutOpen(&h, WAVE_MAPPER, &row.format, n.callback(), 0, CALLBACK_WINDOW);
      EXPECT_EQ(result, row.expected);
      if (result == MMSYSERR_NOERROR) {
        EXPECT_EQ(input ? waveInClose(h) : waveOutClose(h), MMSYSERR_NOERROR);
      }
    }
  }
}

// Sets PULSE_SERVER for the life of the object.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (old_) {
      setenv("PULSE_SERVER", old_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A socket that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer() : path_("/tmp/quarvel-silent-" + std::to_string(getpid())) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    unlink(path_.c_str());
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  std::string address() const { return "unix:" + path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

// Times calls made on this (the user-interface) thread; keeps the longest.
class CallTimer {
 public:
  template <class Call>
  MMRESULT operator()(Call call) {
    const auto begin = Clock::now();
    const MMRESULT result = call();
    longest_ = std::max(longest_, Clock::now() - begin);
    return result;
  }
  Clock::duration longest() const { return longest_; }

 private:
  Clock::duration longest_{};
};

// With no server to answer, every call returns at once and works on the
// device as far as it can without one: an open succeeds without reporting
// it, buffers come back on reset, blocks written come back unplayed, a close
// reports the close. Nothing waits for the server: a call that did would
// last until the attempt is given up (3 s).
TEST_F(PulseBackendTest, EveryCallReturnsAtOnceWhenNoServerAnswers) {
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  struct Row {
    const char* what;
    std::string address;
  };
  const Row rows[] = {
      {"no socket at all", "unix:/tmp/quarvel-no-server-here/native"},
      {"a server that takes the connection and never answers", silent.address()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ServerAddress server(row.address);
    SetWaveBackend(MakePulseBackend());  // no connection left from before
    CallTimer timed;
    Notifications n;
    const WAVEFORMATEX f = Format();
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    ASSERT_EQ(timed([&] { return waveInOpen(&in, WAVE_MAPPER, &f, n.callback(), 0, CALLBACK_WINDOW); }),
              MMSYSERR_NOERROR);
    ASSERT_EQ(timed([&] { return waveOutOpen(&out, WAVE_MAPPER, &f, n.callback(), 0, CALLBACK_WINDOW); }),
              MMSYSERR_NOERROR);
    Buffers& recording = buffers(2, kBlock);
    Buffers& playing = buffers(2, kBlock);
    for (WAVEHDR* hdr : recording.pointers()) {
      EXPECT_EQ(timed([&] { return waveInPrepareHeader(in, hdr, sizeof(WAVEHDR)); }), MMSYSERR_NOERROR);
      EXPECT_EQ(timed([&] { return waveInAddBuffer(in, hdr, sizeof(WAVEHDR)); }), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(timed([&] { return waveInStart(in); }), MMSYSERR_NOERROR);
    for (WAVEHDR* hdr : playing.pointers()) {
      EXPECT_EQ(timed([&] { return waveOutPrepareHeader(out, hdr, sizeof(WAVEHDR)); }), MMSYSERR_NOERROR);
      EXPECT_EQ(timed([&] { return waveOutWrite(out, hdr, sizeof(WAVEHDR)); }), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(timed([&] { return waveInStop(in); }), MMSYSERR_NOERROR);
    EXPECT_EQ(timed([&] { return waveInReset(in); }), MMSYSERR_NOERROR);
    EXPECT_EQ(timed([&] { return waveOutReset(out); }), MMSYSERR_NOERROR);
    for (const WAVEHDR& hdr : recording.headers) expectHandedBack(hdr);
    for (const WAVEHDR& hdr : playing.headers) expectHandedBack(hdr);
    EXPECT_EQ(timed([&] { return waveInClose(in); }), MMSYSERR_NOERROR);
    EXPECT_EQ(timed([&] { return waveOutClose(out); }), MMSYSERR_NOERROR);
    ProcessMessages();
    EXPECT_EQ(n.headers(MM_WIM_DATA), recording.pointers());
    EXPECT_EQ(n.headers(MM_WOM_DONE), playing.pointers());
    EXPECT_EQ(n.count(MM_WIM_OPEN) + n.count(MM_WOM_OPEN), 0u) << "nothing was ever open on a server";
    EXPECT_EQ(n.count(MM_WIM_CLOSE), 1u);
    EXPECT_EQ(n.count(MM_WOM_CLOSE), 1u);
    EXPECT_LT(timed.longest(), 1s);
  }
}

// What a recorder does with an input device: every buffer that comes back
// goes straight back to the device; the full ones are kept in order.
struct Circulation {
  std::int32_t device = 0;
  std::vector<std::uint8_t> recorded;
  std::size_t partlyFilled = 0;

  void handle(const TMessage& m) {
    if (m.Msg != MM_WIM_DATA) return;
    auto* hdr = reinterpret_cast<WAVEHDR*>(m.LParam);
    if (hdr->dwBytesRecorded == hdr->dwBufferLength) {
      recorded.insert(recorded.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
    } else if (hdr->dwBytesRecorded > 0) {
      ++partlyFilled;
    }
    waveInPrepareHeader(device, hdr, sizeof(WAVEHDR));
    waveInAddBuffer(device, hdr, sizeof(WAVEHDR));
  }
};

// Devices opened while no server is there open (report it) and run as soon
// as the server comes.
TEST_F(PulseBackendTest, DevicesOpenedWithNoServerThereOpenWhenItComes) {
  Notifications n;
  Circulation c;
  n.onMessage = [&c](const TMessage& m) { c.handle(m); };
  HWAVEIN in = 0;
  HWAVEOUT out = 0;
  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    in = openInput(n);
    out = openOutput(n);
    c.device = in;
    queueInput(in, buffers(3, kBlock));
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ProcessMessages();
    EXPECT_TRUE(n.all().empty()) << "nothing is open before the server comes";
    ASSERT_TRUE(away.back());
  }
  ASSERT_TRUE(n.waitFor(MM_WIM_OPEN, 1, 5s));
  ASSERT_TRUE(n.waitFor(MM_WOM_OPEN, 1, 5s));
  EXPECT_TRUE(WaitUntil([&] { return !c.recorded.empty(); }, 5s)) << "the device started before records now";
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// The server goes away under running devices and comes back: the devices
// keep their handles and run again on the new server by themselves,
// recording byte for byte into the buffers they kept and playing what is
// written after, without a second open report. While the server is away,
// the recording buffers stay queued (only the one being filled comes back,
// with what it holds) and the blocks written come back unplayed.
TEST_F(PulseBackendTest, DevicesRunAgainByThemselvesWhenTheServerComesBack) {
  Notifications n;
  Circulation c;
  n.onMessage = [&c](const TMessage& m) { c.handle(m); };
  const HWAVEIN in = openInput(n);
  const HWAVEOUT out = openOutput(n);
  c.device = in;
  ASSERT_TRUE(n.waitFor(MM_WIM_OPEN, 1));
  ASSERT_TRUE(n.waitFor(MM_WOM_OPEN, 1));
  queueInput(in, buffers(3, kBlock));
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  Buffers& before = buffers(4, 44100);  // 4 s: still playing when the server goes
  writeOutput(out, before);
  ASSERT_TRUE(WaitUntil([&] { return !c.recorded.empty(); }, 5s));

  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    ASSERT_TRUE(n.waitFor(MM_WOM_DONE, 4)) << "every written block comes back";
    EXPECT_EQ(n.headers(MM_WOM_DONE), before.pointers());
    for (const WAVEHDR& hdr : before.headers) expectHandedBack(hdr);
    const std::size_t recordedBefore = c.recorded.size();
    Buffers& meanwhile = buffers(1, kBlock);
    writeOutput(out, meanwhile);
    ProcessMessages();
    expectHandedBack(meanwhile.headers[0]);
    EXPECT_EQ(c.recorded.size(), recordedBefore) << "nothing is recorded while the server is away";
    EXPECT_LE(c.partlyFilled, 1u);
    c.recorded.clear();
    ASSERT_TRUE(away.back());
  }
  SimpleRecording heard("pspk.monitor");
  ASSERT_TRUE(WaitUntil([&] { return !c.recorded.empty(); }, 5s)) << "recording did not come back";

  // Recording: a pattern played into pmic arrives whole in the buffers.
  const std::vector<std::uint8_t> into = TestPattern(std::size_t{3} * kBlock, 2);
  SimplePlayback feed("pmic", into);
  const std::vector<std::uint8_t> middle(into.begin() + kBlock, into.end() - kBlock);
  EXPECT_TRUE(WaitUntil([&] { return Find(c.recorded, middle).has_value(); }, 5s));

  // Playback: blocks written now come out unchanged (from the fourth on, as
  // in the playback test above: a new stream's start may be cut short in a
  // monitor's recording).
  ASSERT_TRUE(WaitUntil([&] { return heard.size() > 4410; }, 5s));
  const std::vector<std::uint8_t> out9 = TestPattern(std::size_t{9} * kBlock, 3);
  Buffers& after = patternThenSilence(out9);
  const std::size_t doneBefore = n.count(MM_WOM_DONE);
  writeOutput(out, after);
  ASSERT_TRUE(n.waitFor(MM_WOM_DONE, doneBefore + 10));
  const std::vector<std::uint8_t> afterStart(out9.begin() + std::ptrdiff_t{3} * kBlock, out9.end());
  EXPECT_TRUE(WaitUntil([&] { return Find(heard.snapshot(), afterStart).has_value(); }, 3s));

  EXPECT_EQ(n.count(MM_WIM_OPEN), 1u) << "one open report per open";
  EXPECT_EQ(n.count(MM_WOM_OPEN), 1u) << "one open report per open";
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Devices stopped and closed while the server is away stay closed when it
// comes back: only a device open then gets a stream.
TEST_F(PulseBackendTest, DevicesClosedWhileTheServerIsAwayStayClosed) {
  Notifications n;
  const HWAVEIN in = openInput(n);
  const HWAVEOUT out = openOutput(n);
  ASSERT_TRUE(n.waitFor(MM_WIM_OPEN, 1));
  ASSERT_TRUE(n.waitFor(MM_WOM_OPEN, 1));
  Buffers& recording = buffers(2, kBlock);
  queueInput(in, recording);
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  {
    ServerAway away;
    ASSERT_TRUE(away.stopped()) << "run under scripts/test-env";
    EXPECT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    for (const WAVEHDR& hdr : recording.headers) expectHandedBack(hdr);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(away.back());
  }
  // A device opened now is set up on the new server together with any other
  // device still open, so once it reports its open, no other stream can come.
  Notifications later;
  const HWAVEIN fresh = openInput(later);
  ASSERT_TRUE(later.waitFor(MM_WIM_OPEN, 1, 5s));
  EXPECT_EQ(OurStreams(true).size(), 1u) << "only the new device records";
  EXPECT_EQ(OurStreams(false).size(), 0u) << "the closed player stays closed";
  EXPECT_EQ(waveInClose(fresh), MMSYSERR_NOERROR);
  ProcessMessages();
  EXPECT_EQ(n.count(MM_WIM_OPEN), 1u);
  EXPECT_EQ(n.count(MM_WIM_CLOSE), 1u);
  EXPECT_EQ(n.count(MM_WOM_CLOSE), 1u);
}

}  // namespace
