// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder and the player on the private test server, wired by the
// loopback: a signal played into pmic comes out of pspk unchanged, and the
// pair survives the server going away and runs again once it is back.
#include "tools/measure/wave_loopback.h"

#include "platform/api/event_loop.h"
#include "platform/api/mmsystem.h"
#include "platform/pulse/pulse_backend.h"
#include "platform/testing/pulse_rig.h"
#include "platform/testing/pulse_simple_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 2048;

bool Contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class WaveLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetWaveBackend(MakePulseBackend()); }
  void TearDown() override {
    loopback_.Stop();
    SetWaveBackend(std::move(previous_));
  }

  // Plays a signal of `seconds` into pmic while pspk's monitor listens, and
  // checks that all of it after the first block came out in one unbroken
  // piece. (The first block the recorder returns holds what it heard before
  // the signal began.)
  void expectSignalComesThrough(std::uint32_t seed, std::size_t seconds = 3) {
    SimpleRecording heard("pspk.monitor");
    // An idle null sink starts its monitor up to two seconds late.
    ASSERT_TRUE(WaitUntil([&] { return heard.size() > 4410; }, 5s));
    const std::vector<std::uint8_t> signal = TestPattern(seconds * 44100, seed);
    const std::vector<std::uint8_t> afterFirstBlock(signal.begin() + kBlock, signal.end());
    const std::uint64_t before = loopback_.blocksPlayed();
    const std::uint64_t skippedBefore = loopback_.blocksSkipped();
    SimplePlayback source("pmic", signal);
    // Cheap checks only while the audio runs: the loop that waits here also
    // carries the recorder's and the player's notifications.
    ASSERT_TRUE(WaitUntil([&] { return source.finished(); }, std::chrono::seconds(seconds + 5)));
    const std::size_t heardAtEnd = heard.size();
    ASSERT_TRUE(WaitUntil([&] { return heard.size() >= heardAtEnd + 44100; }, 5s));
    EXPECT_TRUE(Contains(heard.stop(), afterFirstBlock))
        << "blocks played meanwhile: " << loopback_.blocksPlayed() - before;
    EXPECT_TRUE(source.ok());
    EXPECT_EQ(loopback_.blocksSkipped(), skippedBefore);
  }

  std::unique_ptr<WaveBackend> previous_;
  WaveLoopback loopback_;
};

TEST_F(WaveLoopbackTest, SignalIntoPmicComesOutOfPspkByteForByteWithoutAGap) {
  ASSERT_TRUE(loopback_.Start());
  expectSignalComesThrough(7);
}

// Waits until the server has gone and the devices have handed their buffers
// back: no more blocks come.
bool Settled(const WaveLoopback& loopback) {
  const auto settled = [&] {
    const std::uint64_t seen = loopback.blocksPlayed();
    ProcessMessages();
    return !WaitUntil([&] { return loopback.blocksPlayed() != seen; }, 300ms);
  };
  return WaitUntil(settled, 5s);
}

// Running when the server goes: the pair stays started, holding nothing the
// player would play late, and runs again by itself once the server is back.
TEST_F(WaveLoopbackTest, RunsAgainByItselfOnceTheServerIsBack) {
  ASSERT_TRUE(loopback_.Start());
  ASSERT_TRUE(WaitUntil([&] { return loopback_.blocksPlayed() >= 3; }, 5s));

  ASSERT_TRUE(StopRigServer());
  EXPECT_TRUE(Settled(loopback_));
  EXPECT_TRUE(loopback_.recorder().Opened());
  EXPECT_TRUE(loopback_.recorder().Started());
  EXPECT_TRUE(loopback_.player().Opened());
  EXPECT_EQ(loopback_.player().QueueLength(), 0);

  ASSERT_TRUE(StartRigServer());
  expectSignalComesThrough(11);
}

// Stopped while the server is away and started again before it is back:
// the start works, and the pair runs once the server comes.
TEST_F(WaveLoopbackTest, StartedWhileTheServerIsAwayRunsOnceItComes) {
  ASSERT_TRUE(loopback_.Start());
  ASSERT_TRUE(WaitUntil([&] { return loopback_.blocksPlayed() >= 3; }, 5s));

  ASSERT_TRUE(StopRigServer());
  EXPECT_TRUE(Settled(loopback_));
  loopback_.Stop();
  EXPECT_FALSE(loopback_.recorder().Opened());
  EXPECT_FALSE(loopback_.player().Opened());
  EXPECT_TRUE(loopback_.Start()) << "the devices open and wait for the server";

  ASSERT_TRUE(StartRigServer());
  expectSignalComesThrough(12);
}

}  // namespace
