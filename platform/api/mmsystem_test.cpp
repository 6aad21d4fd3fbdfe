// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/api/mmsystem.h"

#include "platform/api/event_loop.h"
#include "platform/api/hwnd.h"
#include "platform/testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the waveIn and waveOut functions against a scripted backend and checks their results, the
// header flags and which calls get through. The fixture supplies the backend, a window that stores
// its messages, and one header with a 64-byte buffer. A test opens devices, clears the call record
// where the opens would blur the result, and then makes the calls under test. Buffers are
// completed when the test asks the backend for it, and posted messages are read after
// ProcessMessages. The format is consistent in itself: 44100 samples of one 8-bit channel make
// 44100 bytes a second.
constexpr WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0};
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

// A scripted backend, a window that keeps what it is sent, and a buffer.
class WaveFront : public ::testing::Test {
 protected:
  WaveFront() : window_(AllocateHWnd([this](TMessage& m) { messages.push_back(m); })) {
    header.lpData = buffer;
    header.dwBufferLength = sizeof buffer;
  }
  // The body runs before any member is destroyed, so messages and the backend still exist while
  // the window goes away.
  ~WaveFront() override { DeallocateHWnd(window_); }

  HWAVEIN openIn() {
    HWAVEIN h = 0;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure
    // the helper returns 0, which no device has.
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &kFormat, window_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    return h;
  }
  HWAVEOUT openOut() {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &kFormat, window_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    return h;
  }

  // Declared first, so it is in place before the window is made and is removed after the other
  // members are gone.
  ScriptedBackend::Installed backend;
  // Initialised before messages, which its callback writes to, so the callback must not run inside
  // AllocateHWnd.
  HWND window_;
  std::vector<TMessage> messages;
  char buffer[64]{};
  // Zeroed, so a test starts with a header that is neither prepared, queued nor done.
  WAVEHDR header{};
};

TEST(WaveFrontWithoutBackend, OpenFailsWithNoDriver) {
  // Kept and put back at the end, so the test leaves the installed backend as it found it.
  auto previous = SetWaveBackend(nullptr);
  HWAVEIN in = 0;
  HWAVEOUT out = 0;
  // Window 1 need not exist: openDevice checks only that the value is non-zero and fits HWND. The
  // arguments must pass, since they are checked before the missing backend is noticed.
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &kFormat, 1, 0, CALLBACK_WINDOW), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &kFormat, 1, 0, CALLBACK_WINDOW), MMSYSERR_NODRIVER);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
  SetWaveBackend(std::move(previous));
}

// Bad open arguments, one changed per row from a good set.
struct OpenCase {
  // Also becomes the name of the generated test, so it must be unique among the rows.
  const char* what;
  bool nullHandle;
  bool nullFormat;
  DWORD_PTR callback;  // 0: no window; 1: the test's window
  DWORD flags;
  MMRESULT expected;
};

class WaveFrontOpen : public WaveFront, public ::testing::WithParamInterface<OpenCase> {};

// Runs each row against both opens, since they share openDevice but pass their own arguments to
// it.
TEST_P(WaveFrontOpen, RefusesBadArgumentsBeforeTheBackend) {
  const OpenCase& c = GetParam();
  const DWORD_PTR callback = c.callback == 0 ? 0 : window_;
  // A value that no open hands out and that differs from 0, so that either a stored handle or a
  // reset to zero would show.
  HWAVEIN in = -1;
  HWAVEOUT out = -1;
  EXPECT_EQ(waveInOpen(c.nullHandle ? nullptr : &in, 0, c.nullFormat ? nullptr : &kFormat, callback, 0, c.flags),
            c.expected);
  EXPECT_EQ(waveOutOpen(c.nullHandle ? nullptr : &out, 0, c.nullFormat ? nullptr : &kFormat, callback, 0, c.flags),
            c.expected);
  EXPECT_EQ(in, -1);
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(backend->calls().empty());
}

// The last row passes 0x10008: it contains CALLBACK_WINDOW but is refused because the flags are
// compared as a whole, not bit by bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveFrontOpen,
    ::testing::Values(OpenCase{"no place for the handle", true, false, 1, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
                      OpenCase{"no format", false, true, 1, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
                      OpenCase{"no window", false, false, 0, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
                      OpenCase{"no callback kind", false, false, 1, 0, MMSYSERR_INVALFLAG},
                      OpenCase{"unknown flag", false, false, 1, CALLBACK_WINDOW | 0x8, MMSYSERR_INVALFLAG}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in parameter names, so "no format" becomes "no_format".
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(WaveFront, OpenPassesDeviceFormatAndWindowAndReturnsANewHandle) {
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, 3, &kFormat, window_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  // One successful open makes exactly one backend call; the checks before it need none.
  ASSERT_EQ(backend->calls().size(), 1u);
  const auto& call = backend->calls()[0];
  EXPECT_EQ(call.name, "openInput");
  EXPECT_EQ(call.handle, in);
  EXPECT_EQ(call.deviceId, 3u);
  EXPECT_EQ(call.notify, window_);
  EXPECT_EQ(call.format.nSamplesPerSec, 44100u);
  EXPECT_GT(in, 0);
}

// If the last handle was n, the first open gets n+1, the refused one uses up n+2 and the next gets
// n+3.
TEST_F(WaveFront, AFailedOpenLeavesTheHandleAloneAndUsesUpItsNumber) {
  HWAVEOUT first = openOut();
  backend->refuseDevice(5);
  HWAVEOUT refused = 77;
  EXPECT_EQ(waveOutOpen(&refused, 5, &kFormat, window_, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(refused, 77);
  // The caller never receives the refused number, so it is read from the backend's record.
  const std::int32_t tried = backend->calls().back().handle;
  EXPECT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
  HWAVEOUT next = openOut();
  EXPECT_NE(next, first);
  EXPECT_NE(next, tried);
  // The refused number was never entered in the table, so it cannot be closed.
  EXPECT_EQ(waveOutClose(tried), MMSYSERR_INVALHANDLE);
}

// Every call that takes a handle, with a header where it needs one.
struct HandleCall {
  const char* name;
  // Tells the handle test which closed handle to use and which live handle counts as the wrong
  // direction.
  bool output;
  std::function<MMRESULT(std::int32_t, WAVEHDR*)> call;
};

// A new function that takes a handle needs a row here, or the bad-handle test does not cover it.
// The entries without a header parameter in their call simply ignore the one they are given.
const std::vector<HandleCall>& handleCalls() {
  static const std::vector<HandleCall> calls{
      {"waveInStart", false, [](std::int32_t h, WAVEHDR*) { return waveInStart(h); }},
      {"waveInStop", false, [](std::int32_t h, WAVEHDR*) { return waveInStop(h); }},
      {"waveInReset", false, [](std::int32_t h, WAVEHDR*) { return waveInReset(h); }},
      {"waveInPrepareHeader", false, [](std::int32_t h, WAVEHDR* w) { return waveInPrepareHeader(h, w, kHeaderSize); }},
      {"waveInAddBuffer", false, [](std::int32_t h, WAVEHDR* w) { return waveInAddBuffer(h, w, kHeaderSize); }},
      {"waveInUnprepareHeader", false,
       [](std::int32_t h, WAVEHDR* w) { return waveInUnprepareHeader(h, w, kHeaderSize); }},
      {"waveInClose", false, [](std::int32_t h, WAVEHDR*) { return waveInClose(h); }},
      {"waveOutPrepareHeader", true,
       [](std::int32_t h, WAVEHDR* w) { return waveOutPrepareHeader(h, w, kHeaderSize); }},
      {"waveOutWrite", true, [](std::int32_t h, WAVEHDR* w) { return waveOutWrite(h, w, kHeaderSize); }},
      {"waveOutReset", true, [](std::int32_t h, WAVEHDR*) { return waveOutReset(h); }},
      {"waveOutUnprepareHeader", true,
       [](std::int32_t h, WAVEHDR* w) { return waveOutUnprepareHeader(h, w, kHeaderSize); }},
      {"waveOutClose", true, [](std::int32_t h, WAVEHDR*) { return waveOutClose(h); }},
  };
  return calls;
}

TEST_F(WaveFront, UnknownClosedAndWrongDirectionHandlesAreRefused) {
  const HWAVEIN closedIn = openIn();
  ASSERT_EQ(waveInClose(closedIn), MMSYSERR_NOERROR);
  const HWAVEOUT closedOut = openOut();
  ASSERT_EQ(waveOutClose(closedOut), MMSYSERR_NOERROR);
  // Opened after the two closes, and still given new numbers, so the closed handles remain invalid
  // while these are live.
  const HWAVEIN liveIn = openIn();
  const HWAVEOUT liveOut = openOut();
  header.dwFlags = WHDR_PREPARED;  // so that unprepare would reach the backend
  // The opens and closes above were recorded too; without this the empty check at the end would
  // fail.
  backend->clearCalls();
  for (const auto& c : handleCalls()) {
    const std::int32_t closed = c.output ? closedOut : closedIn;
    const std::int32_t otherDirection = c.output ? liveIn : liveOut;
    // 0 and -1 lie below the first handle, 999999 stands for a number not yet handed out, and the
    // last two were real handles, one closed and one open in the other direction.
    for (std::int32_t bad : {0, -1, 999999, closed, otherDirection}) {
      EXPECT_EQ(c.call(bad, &header), MMSYSERR_INVALHANDLE) << c.name << " with handle " << bad;
    }
  }
  EXPECT_TRUE(backend->calls().empty()) << "a bad handle must never reach the backend";
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
}

TEST_F(WaveFront, HeaderOperationsRefuseANullHeaderAndAWrongSize) {
  const HWAVEIN in = openIn();
  const HWAVEOUT out = openOut();
  backend->clearCalls();
  using HeaderCall = MMRESULT (*)(std::int32_t, WAVEHDR*, UINT);
  // HWAVEIN and HWAVEOUT are the same integer type, so one function pointer type serves both
  // directions.
  const std::vector<std::pair<HeaderCall, std::int32_t>> calls{
      {waveInPrepareHeader, in},   {waveInAddBuffer, in}, {waveInUnprepareHeader, in},
      {waveOutPrepareHeader, out}, {waveOutWrite, out},   {waveOutUnprepareHeader, out}};
  // Lets each call get as far as it can: without the flag, unprepare would return early and
  // queueing would fail with WAVERR_UNPREPARED if the size check were lost.
  header.dwFlags = WHDR_PREPARED;
  for (const auto& [call, handle] : calls) {
    EXPECT_EQ(call(handle, nullptr, kHeaderSize), MMSYSERR_INVALPARAM);
    // With 8-byte pointers WAVEHDR takes 48 bytes, so the sizes tried are 0, 32, 47 and 49.
    for (UINT size : {0u, 32u, kHeaderSize - 1, kHeaderSize + 1}) {
      EXPECT_EQ(call(handle, &header, size), MMSYSERR_INVALPARAM) << "size " << size;
    }
  }
  EXPECT_TRUE(backend->calls().empty());
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
}

TEST_F(WaveFront, PrepareRefusesAHeaderWithoutBuffer) {
  const HWAVEIN in = openIn();
  header.lpData = nullptr;
  EXPECT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_INVALPARAM);
  EXPECT_EQ(header.dwFlags, 0u);
}

// Follows one header through its whole life. The flags go 0, 0x02 prepared, 0x03 with the done bit
// added by hand, 0x12 queued, 0x03 filled and 0x01 unprepared.
TEST_F(WaveFront, InputHeaderFlagsFollowPrepareQueueFillAndUnprepare) {
  const HWAVEIN in = openIn();
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(in, &header, kHeaderSize), WAVERR_UNPREPARED);

  ASSERT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
  EXPECT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR) << "preparing twice succeeds";

  // Leftovers of an earlier use, planted to show that queueing clears both the count and
  // WHDR_DONE.
  header.dwBytesRecorded = 99;
  header.dwFlags |= WHDR_DONE;
  ASSERT_EQ(waveInAddBuffer(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  EXPECT_EQ(header.dwBytesRecorded, 0u);
  // While the header is queued, all three header calls are refused, so the device keeps sole use
  // of it.
  EXPECT_EQ(waveInAddBuffer(in, &header, kHeaderSize), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(in, &header, kHeaderSize), WAVERR_STILLPLAYING);

  const char bytes[] = {1, 2, 3};
  ASSERT_EQ(backend->fillNextInput(in, bytes), &header);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  // Three bytes were filled in, though the buffer holds 64: the count is what arrived, not the
  // capacity.
  EXPECT_EQ(header.dwBytesRecorded, 3u);

  ASSERT_EQ(waveInUnprepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_DONE);
  // Empties the record so that the check below sees only the second unprepare.
  backend->clearCalls();
  EXPECT_EQ(waveInUnprepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_TRUE(backend->calls().empty()) << "an unprepared header needs no backend";
}

TEST_F(WaveFront, OutputHeaderFlagsFollowPrepareWriteAndPlay) {
  const HWAVEOUT out = openOut();
  // The header is neither prepared nor queued; the prepared bit is tested first, which decides the
  // error.
  EXPECT_EQ(waveOutWrite(out, &header, kHeaderSize), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(out, &header, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  EXPECT_EQ(waveOutWrite(out, &header, kHeaderSize), WAVERR_STILLPLAYING);
  ASSERT_EQ(backend->playNextOutput(out), &header);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_DONE);
}

// A backend's refusal leaves the flags as they were.
TEST_F(WaveFront, RefusedHeaderCallsKeepTheFlags) {
  const HWAVEIN in = openIn();
  const HWAVEOUT out = openOut();
  // The scripted failure is used up by one call, as the same call succeeds when repeated below.
  backend->fail("prepareInput", MMSYSERR_NOMEM);
  EXPECT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_NOMEM);
  EXPECT_EQ(header.dwFlags, 0u);

  ASSERT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  // With the done bit set, a restore that merely cleared WHDR_INQUEUE would show, since queueing
  // has already removed WHDR_DONE.
  header.dwFlags |= WHDR_DONE;
  backend->fail("addBuffer");
  EXPECT_EQ(waveInAddBuffer(in, &header, kHeaderSize), MMSYSERR_ERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_TRUE(backend->queued(in).empty());

  backend->fail("unprepareInput");
  EXPECT_EQ(waveInUnprepareHeader(in, &header, kHeaderSize), MMSYSERR_ERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
  ASSERT_EQ(waveInUnprepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);

  // The header arrives here as 0x01, left by the unprepare, so preparing makes it 0x03, the value
  // expected after the refused write.
  ASSERT_EQ(waveOutPrepareHeader(out, &header, kHeaderSize), MMSYSERR_NOERROR);
  backend->fail("write");
  EXPECT_EQ(waveOutWrite(out, &header, kHeaderSize), MMSYSERR_ERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
}

TEST_F(WaveFront, AFailedCloseKeepsTheDeviceOpen) {
  const HWAVEIN in = openIn();
  backend->fail("closeInput");
  EXPECT_EQ(waveInClose(in), MMSYSERR_ERROR);
  // Starting works only for a handle still in the table, which shows that the failed close did not
  // remove it.
  EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveFront, NotificationsCarryTheHandleAndTheHeader) {
  const HWAVEIN in = openIn();
  const HWAVEOUT out = openOut();
  // Copied while the flags are still 0. It shares the buffer but has its own address, by which the
  // two header notifications are told apart.
  WAVEHDR outHeader = header;
  ASSERT_EQ(waveInPrepareHeader(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(in, &header, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(out, &outHeader, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &outHeader, kHeaderSize), MMSYSERR_NOERROR);
  // The open notice is delivered for the input only, so four messages are expected: open, data,
  // done and close.
  ASSERT_TRUE(backend->deliverOpen(in));
  ASSERT_NE(backend->fillNextInput(in, std::vector<char>(5, 'x')), nullptr);
  ASSERT_NE(backend->playNextOutput(out), nullptr);
  ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(backend->deliverClose(in));
  // Posted messages wait in the queue until this runs; only then does the window's callback fill
  // messages.
  ProcessMessages();
  ASSERT_EQ(messages.size(), 4u);
  const auto address = [](WAVEHDR& h) { return reinterpret_cast<LPARAM>(&h); };
  EXPECT_EQ(messages[0].Msg, MM_WIM_OPEN);
  EXPECT_EQ(messages[0].WParam, static_cast<WPARAM>(in));
  EXPECT_EQ(messages[1].Msg, MM_WIM_DATA);
  EXPECT_EQ(messages[1].WParam, static_cast<WPARAM>(in));
  EXPECT_EQ(messages[1].LParam, address(header));
  EXPECT_EQ(messages[2].Msg, MM_WOM_DONE);
  EXPECT_EQ(messages[2].WParam, static_cast<WPARAM>(out));
  EXPECT_EQ(messages[2].LParam, address(outHeader));
  EXPECT_EQ(messages[3].Msg, MM_WIM_CLOSE);
  EXPECT_EQ(messages[3].WParam, static_cast<WPARAM>(in));
  // Finishes with the output device, whose close the message count above does not include.
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveFront, ANewBackendDoesNotInheritOpenHandles) {
  const HWAVEIN in = openIn();
  {
    // Installing a second backend empties the handle table, so the call below is refused before
    // either backend sees it.
    ScriptedBackend::Installed another;
    EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
    EXPECT_TRUE(another->calls().empty());
  }
  // Leaving the scope does not revive the handle, because nothing puts removed entries back in the
  // table.
  EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
}

}  // namespace
