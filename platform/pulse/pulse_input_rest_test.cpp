// SPDX-License-Identifier: GPL-3.0-or-later
// How long the recording lets the server's pieces wait after a block.
#include "platform/pulse/pulse_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>

namespace {

using std::chrono::microseconds;

constexpr double kBytesPerSecond = 44100;  // 8-bit mono

struct RestCase {
  std::size_t missing, piece;
  double bytesPerSecond;
  microseconds rest;
};

void PrintTo(const RestCase& c, std::ostream* out) {
  *out << c.missing << " bytes missing, pieces of " << c.piece << " at " << c.bytesPerSecond << " bytes/s";
}

class RestBeforeNextBlockTest : public testing::TestWithParam<RestCase> {};

TEST_P(RestBeforeNextBlockTest, EndsOnePieceBeforeTheBlockCanBeComplete) {
  const RestCase c = GetParam();
  EXPECT_EQ(RestBeforeNextBlock(c.missing, c.piece, c.bytesPerSecond), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestBeforeNextBlockTest,
    testing::Values(
        // 8 ms periods (354 bytes): 1770 bytes are five pieces, the rest four.
        RestCase{1770, 354, kBytesPerSecond, microseconds(32108)},
        RestCase{1700, 354, kBytesPerSecond, microseconds(32108)},  // still five pieces at the least
        RestCase{1771, 354, kBytesPerSecond, microseconds(40136)},  // six
        RestCase{355, 354, kBytesPerSecond, microseconds(8027)},
        // The next piece may complete the block: no rest.
        RestCase{354, 354, kBytesPerSecond, microseconds(0)}, RestCase{2048, 2048, kBytesPerSecond, microseconds(0)},
        RestCase{100, 2048, kBytesPerSecond, microseconds(0)},
        // 16-bit stereo counts its bytes four times as fast.
        RestCase{8192, 1024, 4 * kBytesPerSecond, microseconds(40634)},
        // Nothing known of the pieces or the pace yet: no rest.
        RestCase{2048, 0, kBytesPerSecond, microseconds(0)}, RestCase{2048, 354, 0, microseconds(0)}));

}  // namespace
