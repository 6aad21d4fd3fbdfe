// SPDX-License-Identifier: GPL-3.0-or-later
// The filtered clock of a recording's arrivals against streams whose rate
// is off the nominal, whose pieces arrive late by a random amount or at the
// first of the server's periods after their end (as on the rig), and whose
// rate changes on the way (a client asking the rig for other periods): the
// moment it gives for each frame stays near the true one, and the two ways
// of asking agree.
#include "tools/measure/arrival_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

constexpr double kRate = 44100;
constexpr double kPiece = 441;

struct Stream {
  std::string name;
  double ppm;         // the stream's rate against the nominal
  double laterPpm;    // from 30 s on
  double jitterMs;    // each piece arrives 0..jitter after its end...
  double tickFrames;  // ...or, if not 0, when the server's period that completes it ends
  double maxOffMs;    // the filtered position's largest error after warming up
};

class ArrivalClockFollows : public ::testing::TestWithParam<Stream> {};

TEST_P(ArrivalClockFollows, PositionAndRate) {
  const Stream& s = GetParam();
  std::minstd_rand random(3);
  std::uniform_real_distribution<double> late(0, s.jitterMs / 1000);
  ArrivalClock clock(kPiece, kRate, 1.0);  // as the skewed source has it
  double t = 100;                          // when the stream stood at 0
  double frames = 0;
  double worstMs = 0;
  for (int n = 1; t < 160; ++n) {
    const double rate = kRate * (1 + (t < 130 ? s.ppm : s.laterPpm) * 1e-6);
    t += kPiece / rate;
    frames += kPiece;
    const double afterEnd =
        s.tickFrames > 0 ? (std::ceil(frames / s.tickFrames) * s.tickFrames - frames) / rate : late(random);
    clock.onPiece(t + afterEnd);
    // The filtered clock puts the stream where it was at its earliest
    // arrivals, at the pieces' ends.
    if (n > 300) worstMs = std::max(worstMs, std::abs(clock.secondsAt(frames) - t) * 1000);
  }
  EXPECT_LT(worstMs, s.maxOffMs);
  // The two directions agree.
  EXPECT_NEAR(clock.framesAt(clock.secondsAt(frames)), frames, 1e-6);
}

// Judged from 3 s on. Bounds: the earliest of a second's arrivals holds to
// the pieces' ends, the loop at 1 Hz following it as it steps when pieces
// leave the second (0.16 to 0.23 ms seen for random lateness of 2 ms and
// for the rig's 352-frame periods; a plain loop on the arrivals themselves
// sat up to 1.5 and 4.9 ms from the ends); a rate step of 130 ppm leaves a
// transient of about step / (2 pi 1 Hz) = 0.02 ms; a slow stream's earliest
// piece of the second is its oldest, a second's drift (1 ms at 1000 ppm)
// back (0.99 ms seen).
INSTANTIATE_TEST_SUITE_P(Streams, ArrivalClockFollows,
                         ::testing::Values(Stream{"nominal", 0, 0, 2, 0, 0.5}, Stream{"fast", 130, 130, 2, 0, 0.5},
                                           Stream{"slow_1000ppm", -1000, -1000, 4, 0, 1.5},
                                           Stream{"rate_changes", 0, 130, 2, 0, 0.5},
                                           Stream{"server_periods", 109, 109, 0, 352, 0.5}),
                         [](const ::testing::TestParamInfo<Stream>& info) { return info.param.name; });

// The machine stands still for 200 ms: no piece comes, then the held-up
// ones come at once. The clock runs on through it at its rate.
TEST(ArrivalClock, RunsOnThroughAStall) {
  ArrivalClock clock(kPiece, kRate, 1.0);
  const double period = kPiece / kRate;
  double worstMs = 0;
  for (int n = 1; n <= 3000; ++n) {
    const double t = n * period;
    const bool held = t > 10 && t < 10.2;
    if (held) continue;
    // Held pieces come together at 10.2 s, in order.
    if (t >= 10.2 && t < 10.2 + period)
      for (int k = static_cast<int>(std::floor(10 / period)) + 1; k < n; ++k) clock.onPiece(10.2 + 1e-5 * (k - n));
    clock.onPiece(t);
    if (n > 300) worstMs = std::max(worstMs, std::abs(clock.secondsAt(n * kPiece) - t) * 1000);
  }
  // A clock that corrected by the held pieces ran up to 79 ms off.
  EXPECT_LT(worstMs, 0.1);
}

}  // namespace
