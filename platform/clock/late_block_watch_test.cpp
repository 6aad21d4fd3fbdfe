// SPDX-License-Identifier: GPL-3.0-or-later
// The watch against sequences of blocks: when they went out and whether the
// one before each came late.
#include "platform/clock/late_block_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kBlockSeconds = 2048 / 44100.0;

struct Block {
  double at;  // seconds
  bool lastWasLate;
};

// Blocks at the recording's pace from `from`, the one before each late as `late` says.
std::vector<Block> AtPace(double from, const std::string& late) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < late.size(); ++i) blocks.push_back({from + double(i) * kBlockSeconds, late[i] == 'L'});
  return blocks;
}

// The blocks of which the watch said the lag was lost.
std::vector<std::size_t> Lost(const std::vector<Block>& blocks) {
  LateBlockWatch watch;
  std::vector<std::size_t> lost;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (watch.onBlock(blocks[i].at, blocks[i].lastWasLate)) lost.push_back(i);
  return lost;
}

TEST(LateBlockWatch, SaysTheLagIsLostOnlyAfterBlocksLateInARowAtTheirPace) {
  struct Case {
    const char* what;
    std::string late;  // per block: L the one before came late, . in time
    std::vector<std::size_t> lost;
  };
  const Case cases[] = {
      {"all in time", "..........", {}},
      {"one late now and then", "..L...L..L", {}},
      {"two in a row, then in time", "..LL..LL..", {}},
      // The third late one in a row fixes the lag anew; the block after
      // that starts the count over.
      {"late for good", "..LLLLLLL.", {4, 8}},
      {"late for good from the start", "LLLL", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lost(AtPace(0, c.late)), c.lost);
  }
}

// After the program was held up, the blocks recorded meanwhile go out at
// once, each later for its slot than the one before it but the last: that
// is a hold-up, not a lost lag.
TEST(LateBlockWatch, BlocksPassedOnAtOnceAfterAHoldUpAreNotALostLag) {
  std::vector<Block> blocks = AtPace(0, ".....");
  for (int i = 0; i < 11; ++i) blocks.push_back({0.8 + i * 0.0005, true});  // 0.5 s of blocks at once
  for (const Block& b : AtPace(0.8 + kBlockSeconds, "L.....")) blocks.push_back(b);
  EXPECT_TRUE(Lost(blocks).empty());
}

TEST(LateBlockWatch, StartsOverWhenReset) {
  LateBlockWatch watch;
  EXPECT_FALSE(watch.onBlock(0, true));
  EXPECT_FALSE(watch.onBlock(kBlockSeconds, true));
  watch.reset();
  EXPECT_FALSE(watch.onBlock(2 * kBlockSeconds, true));  // the first after a reset has no pace yet
  EXPECT_FALSE(watch.onBlock(3 * kBlockSeconds, true));
  EXPECT_FALSE(watch.onBlock(4 * kBlockSeconds, true));
  EXPECT_TRUE(watch.onBlock(5 * kBlockSeconds, true));
}

}  // namespace
