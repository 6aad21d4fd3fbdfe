// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/enh_wave_out.h"

#include "wave/wave_test_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Common ground for the tests: a player whose three events append their names to the fixture's
// event list, so that the order in which they fire can be compared as a whole.
class Player : public WaveComponentTest {
 protected:
  // The player gets no owner, so the unique_ptr alone decides when it is destroyed.
  Player() : out(std::make_unique<TEnhWaveOut>(nullptr)) {
    out->OnOpen = logs("OnOpen");
    out->OnDone = logs("OnDone");
    out->OnClose = logs("OnClose");
  }

  // Gives back what Play returns, which is Playing and not whether this block was taken: with
  // other blocks queued, a refused block still yields true.
  bool play(const std::string& bytes) { return out->Play(bytes.data(), static_cast<std::int32_t>(bytes.size())); }
  // What the device holds, oldest first, as strings.
  std::vector<std::string> written() const {
    // Reads the bytes through the headers the device holds, so it also shows that those headers
    // and their copies are still alive.
    std::vector<std::string> blocks;
    for (WAVEHDR* h : backend->queued(out->DeviceID())) blocks.emplace_back(h->lpData, h->dwBufferLength);
    return blocks;
  }
  // Reports the next written block as played and handles the report.
  void playOne() {
    // The device only posts its report here; the block is released and OnDone fires in the
    // ProcessMessages call that follows. A failed assertion leaves this helper, not the test that
    // called it.
    ASSERT_NE(backend->playNextOutput(out->DeviceID()), nullptr);
    ProcessMessages();
  }

  // Held by pointer so that a test can destroy the player early with reset() and still question
  // the device afterwards.
  std::unique_ptr<TEnhWaveOut> out;
};

TEST_F(Player, StartsClosedWithItsDefaults) {
  EXPECT_EQ(out->channels(), 1);
  EXPECT_EQ(out->samples(), 8000);
  EXPECT_EQ(out->SampleBits(), 8);
  EXPECT_EQ(out->device(), wvMapper);
  EXPECT_EQ(out->DeviceID(), 0);
  EXPECT_FALSE(out->Opened());
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 0);
}

// Block align is channels times bits over 8, and bytes per second is that times the rate: 1 * 8 /
// 8 = 1 and 8000 at first, then 1 * 16 / 8 = 2 and 88200 at 44100 Hz.
TEST_F(Player, OpenUsesTheFormatAndDeviceOfItsProperties) {
  EXPECT_TRUE(out->Open());
  const auto* open = lastCall("openOutput");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->deviceId, WAVE_MAPPER);
  EXPECT_EQ(open->format.nChannels, 1);
  EXPECT_EQ(open->format.nSamplesPerSec, 8000u);
  EXPECT_EQ(open->format.nBlockAlign, 1);
  EXPECT_EQ(open->format.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(out->DeviceID(), backend->lastOpened());
  // The format field is a 16-bit WORD, so 65537 arrives there as 65537 - 65536 = 1 channel.
  out->SetChannels(65537);
  out->SetSamples(44100);
  out->SetSampleBits(16);
  // Both ends of the numbered devices and the mapper. From the second round on the player is
  // already open, so Open has to close the old device first.
  const std::vector<std::pair<TEWDev, UINT>> devices{{wvDevice0, 0}, {wvDevice9, 9}, {wvMapper, WAVE_MAPPER}};
  for (const auto& [device, id] : devices) {
    out->SetDevice(device);
    EXPECT_TRUE(out->Open());
    open = lastCall("openOutput");
    EXPECT_EQ(open->deviceId, id);
    EXPECT_EQ(open->format.nChannels, 1);
    EXPECT_EQ(open->format.nBlockAlign, 2);
    EXPECT_EQ(open->format.nAvgBytesPerSec, 88200u);
  }
}

TEST_F(Player, AFailedOpenLeavesItClosed) {
  backend->fail("openOutput", MMSYSERR_BADDEVICEID);
  EXPECT_FALSE(out->Open());
  EXPECT_FALSE(out->Opened());
  EXPECT_EQ(out->DeviceID(), 0);
}

// The bytes are overwritten between Play and the check of what the device holds, so the test
// passes only if the player wrote a copy.
TEST_F(Player, PlayCopiesTheBlockQueuesItAndWritesIt) {
  ASSERT_TRUE(out->Open());
  backend->clearCalls();
  std::string bytes = "hello";
  EXPECT_TRUE(play(bytes));
  bytes = "XXXXX";  // the caller reuses its bytes at once
  EXPECT_EQ(calls(), (Names{"prepareOutput", "write"}));
  // The header that was prepared must be the one that is written; a header the device has not
  // prepared cannot be played.
  EXPECT_EQ(headersOf("prepareOutput"), headersOf("write"));
  EXPECT_TRUE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 1);
  EXPECT_EQ(written(), Names{"hello"});
  playOne();
  EXPECT_EQ(calls().back(), "unprepareOutput");
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 0);
  EXPECT_EQ(events, Names{"OnDone"});
}

TEST_F(Player, BlocksAreWrittenAndReleasedInCallOrder) {
  ASSERT_TRUE(out->Open());
  backend->clearCalls();
  for (const char* block : {"one", "two", "three"}) EXPECT_TRUE(play(block));
  EXPECT_EQ(written(), (Names{"one", "two", "three"}));
  // The addresses are taken while the blocks are alive. After the release they are only compared,
  // never followed.
  const auto writes = headersOf("write");
  EXPECT_EQ(out->QueueLength(), 3);
  playOne();
  playOne();
  EXPECT_EQ(headersOf("unprepareOutput"), (std::vector<WAVEHDR*>{writes[0], writes[1]}));
  // Two of three blocks are back, so one remains and Playing must still be true; it may fall only
  // with the last one.
  EXPECT_TRUE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 1);
  playOne();
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(events, (Names{"OnDone", "OnDone", "OnDone"}));
}

// Size 0 is a valid block, unlike a negative size: it takes a place in the queue and is freed by
// its own report.
TEST_F(Player, AZeroByteBlockIsQueuedAndReleasedLikeAnyOther) {
  ASSERT_TRUE(out->Open());
  EXPECT_TRUE(out->Play("", 0));
  EXPECT_EQ(written(), Names{""});
  playOne();
  EXPECT_EQ(out->QueueLength(), 0);
}

// One refused call to Play; `what` becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct RefusedPlay {
  const char* what;
  const char* data;
  std::int32_t size;
};

class PlayerBadBlock : public Player, public ::testing::WithParamInterface<RefusedPlay> {};

// The empty call list shows that the arguments are judged before anything is prepared.
TEST_P(PlayerBadBlock, IsRefusedWithoutTouchingTheDevice) {
  ASSERT_TRUE(out->Open());
  backend->clearCalls();
  EXPECT_FALSE(out->Play(GetParam().data, GetParam().size));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(out->QueueLength(), 0);
}

// Each entry breaks one rule only: a good pointer with a negative size, and a null pointer with a
// positive one.
INSTANTIATE_TEST_SUITE_P(Table, PlayerBadBlock,
                         ::testing::Values(RefusedPlay{"negative_size", "abc", -1},
                                           RefusedPlay{"no_bytes", nullptr, 4}),
                         [](const auto& info) { return std::string(info.param.what); });

// Covers three ways of being closed: never opened, open failed, and closed again. The scripted
// failure applies to one call, which is why the next Open succeeds.
TEST_F(Player, PlayIsRefusedWhileNotOpen) {
  EXPECT_FALSE(play("before open"));
  backend->fail("openOutput");
  out->Open();
  EXPECT_FALSE(play("after a failed open"));
  ASSERT_TRUE(out->Open());
  out->Close();
  backend->clearCalls();
  EXPECT_FALSE(play("after close"));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(out->QueueLength(), 0);
  EXPECT_FALSE(out->Playing());
}

// Blocks 0 to 15 fill the queue. The next one is refused although Play returns true, so the queue
// length and the call list have to tell; after one played block there is room for one more.
TEST_F(Player, PlayRefusesASeventeenthBlock) {
  ASSERT_TRUE(out->Open());
  for (int i = 0; i < TEnhWaveOut::kMaxQueued; ++i) ASSERT_TRUE(play("block " + std::to_string(i)));
  backend->clearCalls();
  EXPECT_TRUE(play("one too many"));  // refused; Playing is still true
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(out->QueueLength(), TEnhWaveOut::kMaxQueued);
  playOne();
  EXPECT_TRUE(play("room again"));
  EXPECT_EQ(out->QueueLength(), TEnhWaveOut::kMaxQueued);
  EXPECT_EQ(written().back(), "room again");
}

// One way for Play to fail, with the state expected afterwards. The two counts differ when the
// device refused a block that the player nevertheless keeps in its queue.
struct PlayFailure {
  const char* what;
  const char* failing;  // nullptr: the heap runs out instead
  int heapBlocks;       // heap blocks still supplied
  std::int32_t queued;  // blocks in the player's queue afterwards
  std::size_t atDevice;
};

class PlayerPlayFailure : public Player, public ::testing::WithParamInterface<PlayFailure> {};

TEST_P(PlayerPlayFailure, LeavesNothingBehindAfterClose) {
  const PlayFailure& c = GetParam();
  ASSERT_TRUE(out->Open());
  if (c.failing != nullptr) {
    backend->fail(c.failing);
  } else {
    // With 0 blocks left the header cannot be made; with 1 the header is made but the copy of the
    // bytes is not, and the header must not stay behind.
    LimitWaveHeapForTest(c.heapBlocks);
  }
  play("abc");
  // A limit of -1 lifts the restriction, so that it cannot reach into the rest of the test.
  LimitWaveHeapForTest(-1);
  EXPECT_EQ(out->QueueLength(), c.queued);
  EXPECT_EQ(out->Playing(), c.queued > 0);
  EXPECT_EQ(backend->queued(out->DeviceID()).size(), c.atDevice);
  out->Close();  // the sanitizer build reports any block left behind
  EXPECT_EQ(out->QueueLength(), 0);
  EXPECT_FALSE(out->Opened());
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerPlayFailure,
                         ::testing::Values(PlayFailure{"prepare_fails", "prepareOutput", 0, 0, 0},
                                           PlayFailure{"write_fails", "write", 0, 0, 0},
                                           PlayFailure{"no_header", nullptr, 0, 0, 0},
                                           PlayFailure{"no_copy", nullptr, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

struct DeviceRefusal {
  const char* what;
  const char* failing;  // the backend call that refuses the blocks
  Names calls;          // what one refused Play asks of the device
  const char* told;     // the line on stderr, once per outage
};

class PlayerRefusedBlocks : public Player, public ::testing::WithParamInterface<DeviceRefusal> {
 protected:
  static constexpr int kMany = 3 * TEnhWaveOut::kMaxQueued;
  // Plays kMany blocks that the device refuses; returns what was said.
  std::string playRefused() {
    backend->fail(GetParam().failing, MMSYSERR_NOMEM, kMany);
    return StderrOf([&] {
      for (int i = 0; i < kMany; ++i) play("refused " + std::to_string(i));
    });
  }
};

// A device that refuses every block gets none stuck in the queue: each is
// released at once (unprepared first when the prepare went through), and
// the refusal is told once when it starts, again only after the device took
// a block and then refused anew.
TEST_P(PlayerRefusedBlocks, AreReleasedAtOnceAndToldOncePerOutage) {
  const DeviceRefusal& c = GetParam();
  ASSERT_TRUE(out->Open());
  backend->clearCalls();
  backend->fail(c.failing, MMSYSERR_NOMEM);
  EXPECT_EQ(StderrOf([&] { EXPECT_FALSE(play("first")); }), c.told);
  EXPECT_EQ(calls(), c.calls);
  if (c.calls.size() > 1) {
    EXPECT_EQ(headersOf("unprepareOutput"), headersOf("prepareOutput")) << "unprepared before it is freed";
  }
  EXPECT_EQ(out->QueueLength(), 0);

  EXPECT_EQ(playRefused(), "") << "the outage goes on: told already";
  EXPECT_EQ(out->QueueLength(), 0);
  EXPECT_FALSE(out->Playing());
  EXPECT_TRUE(written().empty());

  // The device takes a block again: queued and played as before, nothing said.
  EXPECT_EQ(StderrOf([&] { EXPECT_TRUE(play("taken")); }), "");
  EXPECT_EQ(written(), Names{"taken"});

  // A new outage is told again, once; the block the device holds stays queued.
  EXPECT_EQ(playRefused(), c.told);
  EXPECT_EQ(out->QueueLength(), 1);
  EXPECT_TRUE(out->Playing());
  playOne();
  EXPECT_EQ(out->QueueLength(), 0);
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(events, Names{"OnDone"}) << "refused blocks fire no OnDone";
}

// A device opened anew tells its own first refusal, even when the one
// before it was refusing blocks when it closed.
TEST_P(PlayerRefusedBlocks, AreToldAgainOnTheNextDevice) {
  ASSERT_TRUE(out->Open());
  EXPECT_EQ(playRefused(), GetParam().told);
  ASSERT_TRUE(out->Open());
  EXPECT_EQ(playRefused(), GetParam().told);
  EXPECT_EQ(out->QueueLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerRefusedBlocks,
    ::testing::Values(DeviceRefusal{"prepare", "prepareOutput", Names{"prepareOutput"},
                                    "quarvel: the output device refused a block (prepare: error 7); blocks are "
                                    "dropped unplayed until it takes one again\n"},
                      DeviceRefusal{"write", "write", Names{"prepareOutput", "write", "unprepareOutput"},
                                    "quarvel: the output device refused a block (write: error 7); blocks are "
                                    "dropped unplayed until it takes one again\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Player, ReportsOfBlocksNotInTheQueueReleaseNothingButFireOnDone) {
  ASSERT_TRUE(out->Open());
  play("kept");
  // A header the player never queued, on the stack: releasing it would pass a foreign address to
  // the heap.
  WAVEHDR stray{};
  backend->clearCalls();
  postAs(out->DeviceID(), MM_WOM_DONE, &stray);
  postAs(out->DeviceID(), MM_WOM_DONE, nullptr);
  ProcessMessages();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(out->QueueLength(), 1);
  EXPECT_TRUE(out->Playing());
  EXPECT_EQ(events, (Names{"OnDone", "OnDone"}));
  // The return value speaks of the queue, not of the argument: "kept" is still queued, so both
  // calls yield true though they release nothing.
  EXPECT_TRUE(out->ReleaseBuffer(nullptr)) << "Playing, from the queue";
  EXPECT_TRUE(out->ReleaseBuffer(&stray));
  EXPECT_EQ(out->QueueLength(), 1);
}

TEST_F(Player, CloseWithAnEmptyQueueOnlyCloses) {
  ASSERT_TRUE(out->Open());
  const std::int32_t device = out->DeviceID();
  backend->clearCalls();
  out->Close();
  EXPECT_EQ(calls(), Names{"closeOutput"});
  EXPECT_FALSE(out->Opened());
  EXPECT_EQ(out->DeviceID(), device);
  backend->clearCalls();
  out->Close();
  EXPECT_TRUE(calls().empty());
}

TEST_F(Player, CloseResetsReleasesFromTheHeadAndCloses) {
  ASSERT_TRUE(out->Open());
  ASSERT_TRUE(backend->deliverOpen(out->DeviceID()));
  ProcessMessages();
  for (const char* block : {"a", "b", "c"}) play(block);
  const auto writes = headersOf("write");
  const std::int32_t device = out->DeviceID();
  backend->clearCalls();
  out->Close();
  // The order matters: the reset makes the device give up its blocks, only then can they be
  // unprepared and freed, and the close comes last.
  EXPECT_EQ(calls(), (Names{"resetOutput", "unprepareOutput", "unprepareOutput", "unprepareOutput", "closeOutput"}));
  EXPECT_EQ(headersOf("unprepareOutput"), writes);
  EXPECT_FALSE(out->Opened());
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 0);
  ASSERT_TRUE(backend->deliverClose(device));
  backend->clearCalls();
  // The reports posted by the reset are handled only now, with the queue already empty. Each still
  // fires OnDone, but none may lead to a device call.
  ProcessMessages();
  EXPECT_TRUE(calls().empty()) << "the reset's reports name released blocks";
  EXPECT_EQ(events, (Names{"OnOpen", "OnDone", "OnDone", "OnDone", "OnClose"}));
}

// The reset worked, so the block could be freed before the close failed. The second Close finds an
// empty queue and therefore needs no reset.
TEST_F(Player, AFailedCloseKeepsItOpenWithAnEmptyQueue) {
  ASSERT_TRUE(out->Open());
  play("a");
  backend->fail("closeOutput");
  out->Close();
  EXPECT_TRUE(out->Opened());
  EXPECT_FALSE(out->Playing());
  EXPECT_EQ(out->QueueLength(), 0);
  backend->clearCalls();
  out->Close();
  EXPECT_EQ(calls(), Names{"closeOutput"});
  EXPECT_FALSE(out->Opened());
}

// Without a successful reset the device may still read the blocks, so Close neither frees them nor
// closes. A later Close goes through the whole order again.
TEST_F(Player, AFailedResetKeepsTheBlocksTheDeviceStillHolds) {
  ASSERT_TRUE(out->Open());
  play("a");
  play("b");
  backend->fail("resetOutput");
  out->Close();
  EXPECT_TRUE(out->Opened());
  EXPECT_EQ(out->QueueLength(), 2);
  EXPECT_EQ(written(), (Names{"a", "b"})) << "blocks the device holds must stay alive";
  backend->clearCalls();
  out->Close();
  EXPECT_EQ(calls(), (Names{"resetOutput", "unprepareOutput", "unprepareOutput", "closeOutput"}));
  EXPECT_FALSE(out->Opened());
  EXPECT_EQ(out->QueueLength(), 0);
}

TEST_F(Player, OpenWhileOpenClosesFirst) {
  ASSERT_TRUE(out->Open());
  const std::int32_t first = out->DeviceID();
  play("a");
  backend->clearCalls();
  EXPECT_TRUE(out->Open());
  EXPECT_EQ(calls(), (Names{"resetOutput", "unprepareOutput", "closeOutput", "openOutput"}));
  EXPECT_NE(out->DeviceID(), first);
  EXPECT_FALSE(backend->isOpen(first));
}

TEST_F(Player, OpenRefusesASecondDeviceWhileTheFirstWillNotClose) {
  ASSERT_TRUE(out->Open());
  const std::int32_t first = out->DeviceID();
  backend->fail("closeOutput");
  // Open returns Opened, which is still true for the old device; that the last recorded open call
  // has the first handle shows that no second device was opened.
  EXPECT_TRUE(out->Open());
  EXPECT_EQ(lastCall("openOutput")->handle, first);
  EXPECT_EQ(out->DeviceID(), first);
}

TEST_F(Player, ADoneReportFromTheDeviceBeforeAReopenReleasesNothing) {
  ASSERT_TRUE(out->Open());
  const std::int32_t first = out->DeviceID();
  play("old");
  ASSERT_TRUE(out->Open());
  play("new");
  WAVEHDR* fresh = headersOf("write").back();
  ProcessMessages();  // the old device's reset report: releases nothing
  events.clear();
  // The heap may give a new block the address of a released one; a report
  // that names the old device must not release the new block.
  postAs(first, MM_WOM_DONE, fresh);
  ProcessMessages();
  EXPECT_EQ(out->QueueLength(), 1);
  EXPECT_EQ(events, Names{"OnDone"});
  backend->clearCalls();
  out->Close();
  EXPECT_EQ(headersOf("unprepareOutput"), std::vector<WAVEHDR*>{fresh});
}

TEST_F(Player, DestroyWhilePlayingReleasesAndClosesBeforeTheWindowGoes) {
  ASSERT_TRUE(out->Open());
  const std::int32_t device = out->DeviceID();
  play("a");
  play("b");
  backend->playNextOutput(device);  // its report is still waiting
  backend->clearCalls();
  events.clear();
  out.reset();
  // Block "a" was played but its report was not handled, so it is still in the queue and both
  // blocks are unprepared here.
  EXPECT_EQ(calls(), (Names{"resetOutput", "unprepareOutput", "unprepareOutput", "closeOutput"}));
  EXPECT_FALSE(backend->deliverClose(device));
  ProcessMessages();
  EXPECT_TRUE(events.empty());
}

TEST_F(Player, DestroyAfterAFailedResetClosesTheDeviceBeforeItFreesTheBlocks) {
  ASSERT_TRUE(out->Open());
  play("a");
  // Played, but its report waits, and the device says it still plays it: the
  // player keeps the block past Close, and frees it only once the device is closed.
  ASSERT_NE(backend->playNextOutput(out->DeviceID()), nullptr);
  // Ten failures instead of one, so that a repeated attempt during destruction fails as well.
  backend->fail("resetOutput", MMSYSERR_ERROR, 10);
  backend->fail("unprepareOutput", WAVERR_STILLPLAYING, 10);
  backend->clearCalls();
  out.reset();  // the sanitizer build reports the block if it stays behind
  EXPECT_EQ(calls(), (Names{"resetOutput", "unprepareOutput", "closeOutput"}));
  ProcessMessages();
  EXPECT_TRUE(events.empty());
}

// No failure of the close is scripted: the device refuses to close because it still holds blocks.
TEST_F(Player, DestroyKeepsTheBlocksOfADeviceThatWillNeitherResetNorClose) {
  ASSERT_TRUE(out->Open());
  const std::int32_t device = out->DeviceID();
  play("a");
  play("b");
  backend->fail("resetOutput", MMSYSERR_ERROR, 10);
  backend->clearCalls();
  const std::string said = StderrOf([&] { out.reset(); });
  EXPECT_EQ(calls(), (Names{"resetOutput", "closeOutput"}));
  EXPECT_EQ(said,
            "quarvel: the output device would neither reset nor close; its 2 queued blocks are kept, not freed\n");
  // The device still plays what it holds and marks each header done: the
  // sanitizer build fails here if the player freed them.
  for (const char* expected : {"a", "b"}) {
    // Playing writes the done flag into the header and the check reads the copied bytes, so both
    // must still be allocated after the player is gone.
    WAVEHDR* header = backend->playNextOutput(device);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::string(header->lpData, header->dwBufferLength), expected);
    EXPECT_NE(header->dwFlags & WHDR_DONE, 0u);
    AcceptDeliberateLeak(header);  // and its copy of the block, through it
  }
  ProcessMessages();
  EXPECT_TRUE(events.empty());
}

TEST_F(Player, AnOwnerDestroysItsPlayer) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The owner deletes this player, so the raw pointer must not be used after owner.reset().
  auto* owned = new TEnhWaveOut(owner.get());
  owned->OnDone = logs("owned OnDone");
  ASSERT_TRUE(owned->Open());
  const std::int32_t device = owned->DeviceID();
  owned->Play("x", 1);
  owner.reset();
  EXPECT_FALSE(backend->isOpen(device));
  ProcessMessages();
  EXPECT_TRUE(events.empty());
}

}  // namespace
