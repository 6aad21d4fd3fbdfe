// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/enh_wave_in.h"

#include "wave/wave_test_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Drives TEnhWaveIn against a scripted backend that logs device calls, fails chosen ones and posts
// device reports. The usual path is Start, deliverOpen and ProcessMessages, after which fill puts
// bytes into the next queued buffer and another ProcessMessages carries its report to OnData.
// Reports wait until ProcessMessages runs, so a test can slip a Stop, a Start or a destruction in
// between. The handlers log into events, blocks and dataPointers, and tests compare these with the
// backend's call list. The parameterised suites are tables that name a failing call and the state
// expected after it.
class Recorder : public WaveComponentTest {
 protected:
  Recorder() : rec(std::make_unique<TEnhWaveIn>(nullptr)) {
    rec->OnOpen = logs("OnOpen");
    rec->OnClose = logs("OnClose");
    rec->OnData = [this](TObject* sender, char* data, std::int32_t size) {
      EXPECT_EQ(sender, rec.get());
      events.emplace_back("OnData");
      // Copies the bytes out, because the buffer goes back to the device once the handler returns.
      blocks.emplace_back(data, static_cast<std::size_t>(size));
      dataPointers.push_back(data);
    };
  }

  // Start, and handle the device's open report: the recorder is recording.
  void startRecording() {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(rec->Start());
    ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
    ProcessMessages();
    ASSERT_GT(rec->BufferCount(), 0);
  }
  // Hands bytes to the device's next queued buffer and returns its header. The recorder hears of
  // it at the next ProcessMessages.
  WAVEHDR* fill(const std::string& bytes) {
    return backend->fillNextInput(rec->DeviceID(), std::span<const char>(bytes.data(), bytes.size()));
  }
  // What the device holds now. BufferCount can be higher: it also counts buffers whose report is
  // waiting and those that were never requeued.
  std::int32_t queuedCount() const { return static_cast<std::int32_t>(backend->queued(rec->DeviceID()).size()); }

  // Held by pointer so that a test can destroy the recorder while the backend and the logs live
  // on.
  std::unique_ptr<TEnhWaveIn> rec;
  std::vector<std::string> blocks;  // what OnData was given, in order
  // The addresses OnData was given, which show whether it saw the device's own buffer or a copy.
  std::vector<char*> dataPointers;
};

// The last check matters as much as the defaults: construction must not touch a device.
TEST_F(Recorder, StartsIdleWithItsDefaults) {
  EXPECT_EQ(rec->channels(), 1);
  EXPECT_EQ(rec->samples(), 8000);
  EXPECT_EQ(rec->SampleBits(), 8);
  EXPECT_EQ(rec->MaxBuffers(), 2);
  EXPECT_EQ(rec->BufferSize(), 2048);
  EXPECT_EQ(rec->device(), wvMapper);
  EXPECT_EQ(rec->DeviceID(), 0);
  EXPECT_FALSE(rec->Opened());
  EXPECT_FALSE(rec->Started());
  EXPECT_EQ(rec->BufferCount(), 0);
  EXPECT_TRUE(calls().empty());
}

TEST_F(Recorder, StartOpensAndStartsTheDeviceButQueuesNothingYet) {
  EXPECT_TRUE(rec->Start());
  EXPECT_EQ(calls(), (Names{"openInput", "startInput"}));
  const auto& open = backend->calls()[0];
  EXPECT_EQ(open.deviceId, WAVE_MAPPER);
  // The device reports by message, so the open call must carry the recorder's window.
  EXPECT_NE(open.notify, 0u);
  EXPECT_EQ(open.format.nChannels, 1);
  EXPECT_EQ(open.format.nSamplesPerSec, 8000u);
  EXPECT_EQ(open.format.wBitsPerSample, 8);
  EXPECT_EQ(open.format.nBlockAlign, 1);
  EXPECT_EQ(open.format.nAvgBytesPerSec, 8000u);
  // The start call must use the handle that the open call just stored.
  EXPECT_EQ(backend->calls()[1].handle, rec->DeviceID());
  EXPECT_EQ(rec->DeviceID(), backend->lastOpened());
  EXPECT_TRUE(rec->Opened());
  EXPECT_TRUE(rec->Started());
  EXPECT_EQ(rec->BufferCount(), 0);  // Starting: the open report comes later
}

// From the second round on, Start finds the device of the round before still open and closes it
// first, so the loop needs no Stop.
TEST_F(Recorder, StartUsesTheFormatAndDeviceOfItsProperties) {
  rec->SetChannels(2);
  rec->SetSamples(44100);
  rec->SetSampleBits(16);
  const std::vector<std::pair<TEWDev, UINT>> devices{{wvMapper, WAVE_MAPPER}, {wvDevice0, 0}, {wvDevice9, 9}};
  for (const auto& [device, id] : devices) {
    backend->clearCalls();
    rec->SetDevice(device);
    rec->Start();
    const auto* open = lastCall("openInput");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->deviceId, id);
    EXPECT_EQ(open->format.nChannels, 2);
    EXPECT_EQ(open->format.nSamplesPerSec, 44100u);
    // Two channels of 16 bits make 2 * 16 / 8 = 4 bytes per frame.
    EXPECT_EQ(open->format.nBlockAlign, 4);
    EXPECT_EQ(open->format.nAvgBytesPerSec, 4u * 44100);
  }
}

// Opened and Started are set by separate calls, so each row gives both. A device can be open
// without recording, and then still gets its buffers.
struct StartCase {
  const char* what;
  const char* failing;  // the backend call made to fail, or nullptr
  bool result, opened, started;
  Names calls;
  std::int32_t buffersAfterOpenReport;
};

class RecorderStart : public Recorder, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RecorderStart, SetsTheFlagsFromEachCall) {
  const StartCase& c = GetParam();
  if (c.failing != nullptr) backend->fail(c.failing);
  EXPECT_EQ(rec->Start(), c.result);
  EXPECT_EQ(rec->Opened(), c.opened);
  EXPECT_EQ(rec->Started(), c.started);
  EXPECT_EQ(calls(), c.calls);
  // A device that did not open has no report to deliver, and the row then expects no buffers and
  // no OnOpen.
  if (c.opened) {
    ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
  }
  ProcessMessages();
  EXPECT_EQ(rec->BufferCount(), c.buffersAfterOpenReport);
  EXPECT_EQ(events, c.opened ? Names{"OnOpen"} : Names{});
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderStart,
                         ::testing::Values(
                             // The start call still goes out, with handle 0, which the front refuses.
                             StartCase{"open_fails", "openInput", false, false, false, {"openInput"}, 0},
                             // Open, not recording: the open report still queues the buffers.
                             StartCase{"start_fails", "startInput", false, true, false, {"openInput", "startInput"}, 2},
                             StartCase{"nothing_fails", nullptr, true, true, true, {"openInput", "startInput"}, 2}),
                         [](const auto& info) { return std::string(info.param.what); });

// Start calls waveInStart even after a failed open, with the handle left from the earlier device.
// That handle is closed by now, so the call is refused and the recorder stays idle.
TEST_F(Recorder, AFailedOpenStartsWithTheOldHandleWhichIsRefused) {
  startRecording();
  rec->Stop();
  const std::int32_t old = rec->DeviceID();
  backend->clearCalls();
  backend->fail("openInput");
  EXPECT_FALSE(rec->Start());
  EXPECT_EQ(calls(), (Names{"openInput"}));  // start with the closed handle never reaches a device
  EXPECT_EQ(rec->DeviceID(), old);
  EXPECT_FALSE(rec->Opened());
}

TEST_F(Recorder, TheOpenReportQueuesEveryBufferThenFiresOnOpen) {
  rec->SetMaxBuffers(3);
  // Replaces the logging handler to look at the state from inside the event: all three buffers
  // must already be with the device when OnOpen runs.
  rec->OnOpen = [this](TObject* sender) {
    EXPECT_EQ(sender, rec.get());
    EXPECT_EQ(rec->BufferCount(), 3);
    EXPECT_EQ(queuedCount(), 3);
    events.emplace_back("OnOpen");
  };
  ASSERT_TRUE(rec->Start());
  backend->clearCalls();
  ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
  EXPECT_TRUE(calls().empty()) << "the report is handled later, in the event loop";
  ProcessMessages();
  EXPECT_EQ(calls(), (Names{"prepareInput", "addBuffer", "prepareInput", "addBuffer", "prepareInput", "addBuffer"}));
  EXPECT_EQ(events, Names{"OnOpen"});
  const auto queued = backend->queued(rec->DeviceID());
  ASSERT_EQ(queued.size(), 3u);
  // Three different headers, so no slot was queued twice.
  EXPECT_EQ(std::set<WAVEHDR*>(queued.begin(), queued.end()).size(), 3u);
  for (WAVEHDR* h : queued) {
    EXPECT_EQ(h->dwBufferLength, 2048u);
    EXPECT_NE(h->lpData, nullptr);
  }
  // The device must receive the buffers in the order they were prepared, which is slot order.
  EXPECT_EQ(headersOf("prepareInput"), queued);
}

// One way for QueueBuffers to end early. prepares and adds count the calls made, including the one
// that fails.
struct QueueCase {
  const char* what;
  const char* failing;  // nullptr: the heap runs out instead
  int passBefore;       // calls (or heap blocks) that still work
  std::int32_t bufferCount;
  int prepares, adds;
};

class RecorderQueueFailure : public Recorder, public ::testing::WithParamInterface<QueueCase> {};

// With the third prepare failing, two buffers are complete and the third block goes straight back:
// count 2, prepares 3, adds 2. With the third add failing, the header was counted before the add,
// so the count is 3. OnOpen fires in either case, even with no buffer at all.
TEST_P(RecorderQueueFailure, EndsTheLoopWithTheBuffersSoFarAndStillFiresOnOpen) {
  const QueueCase& c = GetParam();
  rec->SetMaxBuffers(6);
  ASSERT_TRUE(rec->Start());
  backend->clearCalls();
  if (c.failing != nullptr) {
    backend->fail(c.failing, MMSYSERR_NOMEM, 1, c.passBefore);
  } else {
    LimitWaveHeapForTest(c.passBefore);
  }
  ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
  ProcessMessages();
  // Lifts the heap limit as soon as the open report is handled, so that it covers just the
  // queueing.
  LimitWaveHeapForTest(-1);
  EXPECT_EQ(rec->BufferCount(), c.bufferCount);
  EXPECT_EQ(static_cast<int>(headersOf("prepareInput").size()), c.prepares);
  EXPECT_EQ(static_cast<int>(headersOf("addBuffer").size()), c.adds);
  EXPECT_EQ(events, Names{"OnOpen"});
  // Every counted buffer is released; the sanitizer build finds any other.
  backend->clearCalls();
  rec->Stop();
  // A buffer that was prepared but refused by the device must be unprepared as well.
  EXPECT_EQ(static_cast<int>(headersOf("unprepareInput").size()), c.bufferCount);
  EXPECT_EQ(rec->BufferCount(), 0);
  EXPECT_FALSE(rec->Opened());
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderQueueFailure,
                         ::testing::Values(QueueCase{"first_prepare_fails", "prepareInput", 0, 0, 1, 0},
                                           QueueCase{"third_prepare_fails", "prepareInput", 2, 2, 3, 2},
                                           // A prepared buffer the device refused stays counted.
                                           QueueCase{"third_add_fails", "addBuffer", 2, 3, 3, 3},
                                           QueueCase{"heap_runs_out_after_four", nullptr, 4, 4, 4, 4},
                                           QueueCase{"heap_empty", nullptr, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

class RecorderBufferCount : public Recorder, public ::testing::WithParamInterface<int> {};

// Three trips for each buffer. With nine buffers there are 27 rounds, and round 10 must use
// first[1] again, which holds only if each buffer rejoins at the end of the queue.
TEST_P(RecorderBufferCount, QueuesMaxBuffersAndCirculatesThemInOrder) {
  const int count = GetParam();
  rec->SetMaxBuffers(count);
  startRecording();
  EXPECT_EQ(rec->BufferCount(), count);
  const auto first = backend->queued(rec->DeviceID());
  ASSERT_EQ(static_cast<int>(first.size()), count);
  std::vector<std::string> sent;
  for (int round = 0; round < 3 * count; ++round) {
    sent.push_back("block " + std::to_string(round));
    ASSERT_EQ(fill(sent.back()), first[round % count]) << "round " << round;
    // Returns the buffer before the next fill. With a single buffer the device would otherwise
    // have none left.
    ProcessMessages();
  }
  EXPECT_EQ(blocks, sent);
  EXPECT_EQ(backend->queued(rec->DeviceID()), first) << "every buffer is back on the device, in the same order";
}

// The smallest and the largest count that SetMaxBuffers accepts.
INSTANTIATE_TEST_SUITE_P(OneAndNine, RecorderBufferCount, ::testing::Values(1, 9));

TEST_F(Recorder, ABufferGoesToOnDataAndThenBackToTheDevice) {
  startRecording();
  backend->clearCalls();
  WAVEHDR* header = fill("abc");
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(blocks.empty()) << "data is handed over in the event loop, not inside the device";
  ProcessMessages();
  EXPECT_EQ(blocks, Names{"abc"});
  // The handler gets the device's buffer itself, not a copy.
  EXPECT_EQ(dataPointers, std::vector<char*>{header->lpData});
  // The header is prepared again before each return to the device, and not unprepared in between.
  EXPECT_EQ(calls(), (Names{"prepareInput", "addBuffer"}));
  EXPECT_EQ(headersOf("addBuffer"), std::vector<WAVEHDR*>{header});
  EXPECT_EQ(backend->queued(rec->DeviceID()).back(), header);
}

// OnData gets a writable pointer into the buffer. The bytes can still be read afterwards because
// the other of the two buffers is now first in line.
TEST_F(Recorder, TheHandlerMayChangeTheBytesInPlace) {
  rec->OnData = [](TObject*, char* data, std::int32_t size) {
    for (std::int32_t i = 0; i < size; ++i) data[i] = 'z';
  };
  startRecording();
  WAVEHDR* header = fill("abc");
  ProcessMessages();
  EXPECT_EQ(std::string(header->lpData, 3), "zzz");
}

// Zero recorded bytes and an unset OnData both skip the handler, but the code that requeues the
// buffer must run all the same, or the device would run dry.
TEST_F(Recorder, EmptyBuffersAndAMissingHandlerOnlyGiveTheBufferBack) {
  startRecording();
  backend->clearCalls();
  WAVEHDR* empty = fill("");
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
  rec->OnData = nullptr;
  WAVEHDR* unheard = fill("abc");
  ProcessMessages();
  // The empty buffer went to the back of the queue, so the second fill used the other one.
  EXPECT_EQ(headersOf("addBuffer"), (std::vector<WAVEHDR*>{empty, unheard}));
  EXPECT_EQ(queuedCount(), 2);
  EXPECT_EQ(events, Names{"OnOpen"});
}

// A buffer that cannot be prepared again is not added to the device, but it stays in its slot.
// BufferCount keeps counting it because Stop finds the buffers to release by that count.
TEST_F(Recorder, ABufferWhosePrepareFailsLeavesCirculationButIsStillReleased) {
  startRecording();
  backend->clearCalls();
  backend->fail("prepareInput");
  WAVEHDR* lost = fill("one");
  ProcessMessages();
  EXPECT_EQ(blocks, Names{"one"});
  EXPECT_EQ(calls(), Names{"prepareInput"});
  // One buffer is still circulating while two are counted.
  EXPECT_EQ(queuedCount(), 1);
  EXPECT_EQ(rec->BufferCount(), 2);
  WAVEHDR* kept = fill("two");
  ProcessMessages();
  EXPECT_NE(kept, lost);
  EXPECT_EQ(blocks, (Names{"one", "two"}));
  backend->clearCalls();
  rec->Stop();
  const auto released = headersOf("unprepareInput");
  // Compared as sets, since the release order has its own test.
  EXPECT_EQ(std::set<WAVEHDR*>(released.begin(), released.end()), (std::set<WAVEHDR*>{lost, kept}));
}

struct SetterCase {
  const char* what;
  std::int32_t value;
  bool accepted;
};

class RecorderSetters : public Recorder, public ::testing::WithParamInterface<SetterCase> {};

// Starts from 5, a value no row uses, so a refused value shows as an unchanged 5.
TEST_P(RecorderSetters, MaxBuffersTakesOneToNine) {
  const SetterCase& c = GetParam();
  rec->SetMaxBuffers(5);
  rec->SetMaxBuffers(c.value);
  EXPECT_EQ(rec->MaxBuffers(), c.accepted ? c.value : 5);
}

// The row with 257 needs the range check to come before the narrowing to eight bits, where 257
// would turn into an acceptable 1.
INSTANTIATE_TEST_SUITE_P(Table, RecorderSetters,
                         ::testing::Values(SetterCase{"zero", 0, false}, SetterCase{"one", 1, true},
                                           SetterCase{"nine", 9, true}, SetterCase{"ten", 10, false},
                                           SetterCase{"negative", -1, false}, SetterCase{"wraps_to_one", 257, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The rows share one recorder and depend on their order: 15, 0 and -2048 are refused and leave the
// 16 set just before them. The largest value passes because there is no upper limit and no block
// is requested until an open report.
TEST_F(Recorder, BufferSizeTakesSixteenOrMore) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> rows{{4096, 4096}, {16, 16},    {15, 16},
                                                                {0, 16},      {-2048, 16}, {2147483647, 2147483647}};
  for (const auto& [value, stored] : rows) {
    rec->SetBufferSize(value);
    EXPECT_EQ(rec->BufferSize(), stored) << "set " << value;
  }
}

// The buffer length is written into a header when the buffers are queued, so those in circulation
// keep 2048 bytes. Of the 5000 bytes offered, OnData gets 2048 before the restart and 4096 after
// it.
TEST_F(Recorder, ANewBufferSizeWaitsForTheNextOpenReport) {
  startRecording();
  rec->SetBufferSize(4096);
  WAVEHDR* header = fill(std::string(5000, 'x'));
  ProcessMessages();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size(), 2048u);
  EXPECT_EQ(header->dwBufferLength, 2048u);
  rec->Stop();
  startRecording();
  for (WAVEHDR* h : backend->queued(rec->DeviceID())) EXPECT_EQ(h->dwBufferLength, 4096u);
  fill(std::string(5000, 'y'));
  ProcessMessages();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].size(), 4096u);
}

TEST_F(Recorder, StopStopsResetsReleasesFromTheLastSlotAndCloses) {
  rec->SetMaxBuffers(3);
  startRecording();
  // Prepare order is slot order. Taken now because clearCalls wipes the log.
  const auto slots = headersOf("prepareInput");
  const std::int32_t device = rec->DeviceID();
  fill("late");  // its report is still waiting when Stop runs
  backend->clearCalls();
  rec->Stop();
  EXPECT_EQ(calls(),
            (Names{"stopInput", "resetInput", "unprepareInput", "unprepareInput", "unprepareInput", "closeInput"}));
  // ReleaseBuffers counts down, so slot 2 goes first and slot 0 last.
  EXPECT_EQ(headersOf("unprepareInput"), (std::vector<WAVEHDR*>{slots[2], slots[1], slots[0]}));
  EXPECT_FALSE(rec->Opened());
  EXPECT_FALSE(rec->Started());
  EXPECT_EQ(rec->BufferCount(), 0);
  EXPECT_EQ(rec->DeviceID(), device);
  backend->clearCalls();
  // The close report queues up behind the waiting data report. The data report matches no slot, as
  // BufferCount is 0, while OnClose fires even after Stop.
  ASSERT_TRUE(backend->deliverClose(device));
  ProcessMessages();
  EXPECT_TRUE(blocks.empty()) << "reports behind Stop name released buffers";
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(events, (Names{"OnOpen", "OnClose"}));
}

// The state after a first Stop in which one device call fails, and Started after a second Stop in
// which all calls may work.
struct StopCase {
  const char* what;
  const char* failing;
  bool opened, started;
  std::int32_t bufferCount;
  Names calls;
  bool startedAfterSecondStop;
};

class RecorderStopFailure : public Recorder, public ::testing::WithParamInterface<StopCase> {};

// A failed stop does not end the sequence: reset, release and close still run. Started then stays
// true for good, since the second Stop can only address a closed handle. A failed close has
// already released the buffers, so the second Stop has just the device to close. A failed reset
// leaves both for the second Stop.
TEST_P(RecorderStopFailure, KeepsTheFlagOfTheFailedCall) {
  const StopCase& c = GetParam();
  startRecording();
  backend->clearCalls();
  backend->fail(c.failing);
  rec->Stop();
  EXPECT_EQ(calls(), c.calls);
  EXPECT_EQ(rec->Opened(), c.opened);
  EXPECT_EQ(rec->Started(), c.started);
  EXPECT_EQ(rec->BufferCount(), c.bufferCount);
  // A second Stop finishes the job (the sanitizer build checks that nothing
  // leaks). A stop that failed keeps Started, even once the device is closed.
  rec->Stop();
  EXPECT_FALSE(rec->Opened());
  EXPECT_EQ(rec->Started(), c.startedAfterSecondStop);
  EXPECT_EQ(rec->BufferCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecorderStopFailure,
    ::testing::Values(StopCase{"stop_fails",
                               "stopInput",
                               false,
                               true,
                               0,
                               {"stopInput", "resetInput", "unprepareInput", "unprepareInput", "closeInput"},
                               true},
                      StopCase{"close_fails",
                               "closeInput",
                               true,
                               false,
                               0,
                               {"stopInput", "resetInput", "unprepareInput", "unprepareInput", "closeInput"},
                               false},
                      // The device may still hold the buffers: nothing is released yet.
                      StopCase{"reset_fails", "resetInput", true, false, 2, {"stopInput", "resetInput"}, false}),
    [](const auto& info) { return std::string(info.param.what); });

// With both flags false, Stop returns before it reaches the device, so it can be called at any
// time.
TEST_F(Recorder, StopBeforeStartAndAfterAStopDoesNothing) {
  rec->Stop();
  EXPECT_TRUE(calls().empty());
  startRecording();
  rec->Stop();
  backend->clearCalls();
  rec->Stop();
  EXPECT_TRUE(calls().empty());
}

// No stop call goes out because Started is false. The reset still must, since the open report
// queued two buffers that the device has to give up before they are released.
TEST_F(Recorder, StopResetsAnOpenDeviceThatNeverStarted) {
  backend->fail("startInput");
  rec->Start();
  ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
  ProcessMessages();
  ASSERT_EQ(queuedCount(), 2);
  backend->clearCalls();
  rec->Stop();
  EXPECT_EQ(calls(), (Names{"resetInput", "unprepareInput", "unprepareInput", "closeInput"}));
  EXPECT_FALSE(rec->Opened());
}

// Stopping makes the device hand back the buffer with its two bytes. When that report is handled
// the slots are already empty, so the bytes are dropped.
TEST_F(Recorder, APartlyFilledBufferHandedBackByStopIsNotDelivered) {
  startRecording();
  const std::string part = "xy";
  ASSERT_TRUE(backend->fillPartly(rec->DeviceID(), std::span<const char>(part.data(), part.size())));
  rec->Stop();
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
}

TEST_F(Recorder, ReportsFromTheDeviceBeforeARestartAreIgnored) {
  ASSERT_TRUE(rec->Start());
  const std::int32_t first = rec->DeviceID();
  ASSERT_TRUE(backend->deliverOpen(first));  // waits in the queue while Start runs again
  // Closes the first device and opens another while the first open report is still waiting.
  ASSERT_TRUE(rec->Start());
  const std::int32_t second = rec->DeviceID();
  ASSERT_NE(second, first);
  ASSERT_TRUE(backend->deliverOpen(second));
  backend->clearCalls();
  ProcessMessages();
  EXPECT_EQ(events, Names{"OnOpen"});
  EXPECT_EQ(rec->BufferCount(), 2);
  for (const auto& call : backend->calls()) EXPECT_EQ(call.handle, second) << call.name;
  // Two prepares and two adds, all for the second device. Acting on the first report too would
  // have doubled them.
  EXPECT_EQ(calls().size(), 4u);

  // A data report naming the first device but a slot now in use with the
  // second must not deliver that slot's bytes.
  WAVEHDR* slot = backend->queued(second).front();
  const std::string part = "fresh";
  // Leaves readable bytes in the slot without the device handing it back, so a wrong delivery
  // would show up in blocks.
  ASSERT_TRUE(backend->fillPartly(second, std::span<const char>(part.data(), part.size())));
  // The address matches a slot in use, so the device handle must give the report away.
  postAs(first, MM_WIM_DATA, slot);
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(queuedCount(), 2);
}

// Each report names the right device, so the refusal has to come from the slot lookup.
TEST_F(Recorder, ReportsAboutHeadersOutsideTheSlotsInUseAreIgnored) {
  startRecording();
  const std::int32_t device = rec->DeviceID();
  char bytes[8] = "forged";
  WAVEHDR stray{};
  stray.lpData = bytes;
  stray.dwBufferLength = sizeof bytes;
  stray.dwBytesRecorded = 6;
  // Made to look like a finished buffer with six bytes. If the address were not checked, it would
  // be delivered.
  stray.dwFlags = WHDR_PREPARED | WHDR_DONE;
  // The header slots are contiguous, so the first one plus 2 is a real slot, but with two buffers
  // only indexes 0 and 1 are in use.
  WAVEHDR* slotThree = headersOf("prepareInput")[0] + 2;  // a slot above BufferCount (2)
  backend->clearCalls();
  postAs(device, MM_WIM_DATA, &stray);
  postAs(device, MM_WIM_DATA, nullptr);
  postAs(device, MM_WIM_DATA, slotThree);
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(calls().empty());
}

// Found by the fuzzing (enhwave_fuzz_test.cpp): a report repeated while the
// device may be filling the buffer again, or after the buffer left circulation.
TEST_F(Recorder, ARepeatedDataReportHandsTheBufferToOnDataOnce) {
  startRecording();
  WAVEHDR* first = fill("abc");
  ProcessMessages();
  ASSERT_EQ(blocks, (Names{"abc"}));
  backend->fillPartly(rec->DeviceID(), std::string_view("xy"));
  // The first buffer is queued again by now, and its in-queue flag makes HandleData ignore the
  // report.
  postAs(rec->DeviceID(), MM_WIM_DATA, first);
  ProcessMessages();
  EXPECT_EQ(blocks, (Names{"abc"}));
  // This buffer's prepare fails, so it leaves circulation.
  backend->fail("prepareInput");
  fill("xyz");
  ProcessMessages();
  // The failed prepare is the last call logged, so its header is the buffer that left circulation.
  WAVEHDR* second = backend->calls().back().header;
  // This buffer is neither queued nor marked done, as HandleData cleared the done flag at the
  // first report. Without that, the bytes would be delivered twice.
  postAs(rec->DeviceID(), MM_WIM_DATA, second);
  ProcessMessages();
  EXPECT_EQ(blocks, (Names{"abc", "xyz"}));
  EXPECT_EQ(rec->BufferCount(), 2);
}

// Found by the fuzzing: a device whose reset failed stays open with its
// buffers, and its reports still come in.
TEST_F(Recorder, NothingReachesOnDataOrOnOpenAfterAStopWhoseResetFailed) {
  // Two failures: one for the Stop of each recorder in this test. The resets during destruction
  // work again.
  backend->fail("resetInput", MMSYSERR_ERROR, 2);
  startRecording();
  // Drops the OnOpen from startRecording, so that anything logged later came after the Stop.
  events.clear();
  backend->fillPartly(rec->DeviceID(), std::string_view("late"));
  rec->Stop();  // the stop hands back the buffer being filled
  ProcessMessages();
  EXPECT_TRUE(rec->Opened());
  EXPECT_EQ(rec->BufferCount(), 2);
  EXPECT_EQ(events, Names{});

  // A device whose open report comes only after the Stop.
  auto second = std::make_unique<TEnhWaveIn>(nullptr);
  second->OnOpen = logs("OnOpen");
  ASSERT_TRUE(second->Start());
  second->Stop();
  ASSERT_TRUE(second->Opened());
  // The device is open, its handle matches and no buffer is queued, so the ended reporting alone
  // keeps this report from queueing buffers.
  ASSERT_TRUE(backend->deliverOpen(second->DeviceID()));
  ProcessMessages();
  EXPECT_EQ(second->BufferCount(), 0);
  EXPECT_EQ(events, Names{});
}

// The complete stop sequence must come before the new open, or the old device would keep its
// buffers while the slots are filled again.
TEST_F(Recorder, StartWhileOpenStopsFirstThenStartsAfresh) {
  startRecording();
  const std::int32_t first = rec->DeviceID();
  backend->clearCalls();
  EXPECT_TRUE(rec->Start());
  EXPECT_EQ(calls(), (Names{"stopInput", "resetInput", "unprepareInput", "unprepareInput", "closeInput", "openInput",
                            "startInput"}));
  EXPECT_NE(rec->DeviceID(), first);
  EXPECT_FALSE(backend->isOpen(first));
  ASSERT_TRUE(backend->deliverOpen(rec->DeviceID()));
  ProcessMessages();
  // The new device gets its own buffers at its own open report.
  EXPECT_EQ(rec->BufferCount(), 2);
  fill("again");
  ProcessMessages();
  EXPECT_EQ(blocks, Names{"again"});
}

// The result is Started, which is false here because the stop itself worked. Opening anyway would
// overwrite the only handle to the first device.
TEST_F(Recorder, StartRefusesToOpenASecondDeviceWhileTheFirstWillNotClose) {
  startRecording();
  const std::int32_t first = rec->DeviceID();
  backend->fail("closeInput");
  backend->clearCalls();
  EXPECT_FALSE(rec->Start());
  // No open or start call follows the failed close.
  EXPECT_EQ(calls().back(), "closeInput");
  EXPECT_EQ(rec->DeviceID(), first);
  EXPECT_TRUE(rec->Opened());
}

// HandleData looks at the slot and the device again after the handler returns. By then Stop has
// released the buffers, so preparing the header again would hand the device a block that was given
// back.
TEST_F(Recorder, AHandlerThatStopsTheRecorderDoesNotGetItsBufferRequeued) {
  rec->OnData = [this](TObject*, char*, std::int32_t) {
    events.emplace_back("OnData");
    rec->Stop();
  };
  for (const bool closeFails : {false, true}) {
    startRecording();
    const std::int32_t device = rec->DeviceID();
    fill("abc");
    // With a failed close the device stays open, and would accept the
    // buffer that Stop has just released.
    if (closeFails) backend->fail("closeInput");
    backend->clearCalls();
    ProcessMessages();
    // The sequence ends with the close: no prepare or add follows the handler.
    EXPECT_EQ(calls(), (Names{"stopInput", "resetInput", "unprepareInput", "unprepareInput", "closeInput"}));
    EXPECT_EQ(rec->Opened(), closeFails);
    EXPECT_TRUE(backend->queued(device).empty());
    // Closes the device that the failed close left open. In the round where the close worked it
    // does nothing.
    rec->Stop();
  }
}

// HandleData catches the exception and goes on to the requeue, so one failing handler call does
// not cost the device a buffer.
TEST_F(Recorder, AHandlerThatThrowsStillGetsItsBufferRequeued) {
  rec->OnData = [](TObject*, char*, std::int32_t) { throw std::runtime_error("handler failure"); };
  startRecording();
  WAVEHDR* header = fill("abc");
  ProcessMessages();
  EXPECT_EQ(backend->queued(rec->DeviceID()).back(), header);
  EXPECT_EQ(queuedCount(), 2);
}

TEST_F(Recorder, DestroyWhileRecordingStopsReleasesAndClosesBeforeTheWindowGoes) {
  startRecording();
  const std::int32_t device = rec->DeviceID();
  fill("pending");
  backend->clearCalls();
  events.clear();
  // The destructor runs Stop, with a filled buffer's report still waiting in the queue.
  rec.reset();
  EXPECT_EQ(calls(), (Names{"stopInput", "resetInput", "unprepareInput", "unprepareInput", "closeInput"}));
  // The window goes after the device is closed, so a later close report finds no receiver and
  // OnClose is not called.
  EXPECT_FALSE(backend->deliverClose(device)) << "the window is gone";
  ProcessMessages();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(blocks.empty());
}

TEST_F(Recorder, DestroyAfterAFailedResetClosesTheDeviceBeforeItGivesTheBuffersBack) {
  startRecording();
  // Both buffers are filled and handed back, but their reports wait: the
  // device holds nothing, and the recorder still counts both.
  ASSERT_NE(fill("a"), nullptr);
  ASSERT_NE(fill("b"), nullptr);
  // More failures than the destructor needs, so no reset can work by chance.
  backend->fail("resetInput", MMSYSERR_ERROR, 10);
  backend->clearCalls();
  // Stop keeps the buffers when the reset fails, so the destructor closes the device itself and
  // frees them afterwards. The close works here because the device holds no buffer.
  rec.reset();  // the sanitizer build reports the buffers if they stay behind
  // No header is unprepared on a closed device; the buffers go after the close.
  EXPECT_EQ(calls(), (Names{"stopInput", "resetInput", "closeInput"}));
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
}

// Unlike the test before, the device still holds both buffers, and its close is refused although
// no close failure was set up. The recorder must then let go of the headers and blocks without
// freeing them, and say so on stderr.
TEST_F(Recorder, DestroyKeepsTheBuffersOfADeviceThatWillNeitherResetNorClose) {
  startRecording();
  const std::int32_t device = rec->DeviceID();
  // Taken before the destruction, as these pointers are the way to reach the kept buffers
  // afterwards.
  const std::vector<WAVEHDR*> held = backend->queued(device);
  ASSERT_EQ(held.size(), 2u);
  backend->fail("resetInput", MMSYSERR_ERROR, 10);
  backend->clearCalls();
  const std::string said = StderrOf([&] { rec.reset(); });
  EXPECT_EQ(calls(), (Names{"stopInput", "resetInput", "closeInput"}));
  EXPECT_EQ(said,
            "quarvel: the input device would neither reset nor close; its 2 buffers of 2048 bytes are kept, not "
            "freed\n");
  // The device still writes into what it holds: the sanitizer build fails
  // here if the recorder gave the buffers or their headers back.
  EXPECT_EQ(backend->fillNextInput(device, std::vector<char>(2048, 'x')), held[0]);
  // The last of the 2048 bytes, so the whole block must still be there.
  EXPECT_EQ(held[0]->lpData[2047], 'x');
  ProcessMessages();
  EXPECT_TRUE(blocks.empty());
  AcceptDeliberateLeak(held[0]);  // the header slots, and the buffers through them
}

TEST_F(Recorder, AnOwnerDestroysItsRecorder) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // Not deleted here: the owner passed to the constructor destroys it.
  auto* owned = new TEnhWaveIn(owner.get());
  owned->OnData = [this](TObject*, char*, std::int32_t) { events.emplace_back("owned OnData"); };
  ASSERT_TRUE(owned->Start());
  ASSERT_TRUE(backend->deliverOpen(owned->DeviceID()));
  ProcessMessages();
  const std::int32_t device = owned->DeviceID();
  // Leaves a data report waiting. It must not reach the handler once the recorder is gone.
  backend->fillNextInput(device, std::vector<char>(3, 'a'));
  // Destroying the owner has to run the recorder's destructor, which stops and closes the device.
  owner.reset();
  EXPECT_FALSE(backend->isOpen(device));
  ProcessMessages();
  EXPECT_TRUE(events.empty());
}

}  // namespace
