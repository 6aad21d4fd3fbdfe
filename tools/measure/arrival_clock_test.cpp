// The filtered clock of a recording's arrivals against streams whose rate
// is off the nominal, whose pieces arrive late by a random amount, and whose
// rate changes on the way (a client asking the rig for other periods).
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
  double ppm;       // the stream's rate against the nominal
  double laterPpm;  // from 30 s on
  double jitterMs;  // each piece arrives 0..jitter after its end
  double maxOffMs;  // the filtered position's largest error after warming up
};

class ArrivalClockFollows : public ::testing::TestWithParam<Stream> {};

TEST_P(ArrivalClockFollows, PositionAndRate) {
  const Stream& s = GetParam();
  std::minstd_rand random(3);
  std::uniform_real_distribution<double> late(0, s.jitterMs / 1000);
  ArrivalClock clock(kPiece, kRate, 1.0);
  double t = 100;  // when the stream stood at 0
  double frames = 0;
  double worstMs = 0;
  for (int n = 1; t < 160; ++n) {
    const double rate = kRate * (1 + (t < 130 ? s.ppm : s.laterPpm) * 1e-6);
    t += kPiece / rate;
    frames += kPiece;
    if (n == 200) clock.setBandwidth(0.1);  // warmed up
    clock.onPiece(t + late(random));
    // The filtered clock puts the stream where it was at arrival, up to the
    // arrivals' mean lateness: judge the error around that.
    if (n > 1000) worstMs = std::max(worstMs, std::abs(clock.secondsAt(frames) - t - s.jitterMs / 2000) * 1000);
  }
  EXPECT_LT(worstMs, s.maxOffMs);
  // The period of the last piece still wanders with the jitter (by some
  // tens of ppm); what it says on average is in the positions above.
  EXPECT_NEAR(clock.rate(), kRate * (1 + s.laterPpm * 1e-6), kRate * 60e-6);
  // The two directions agree.
  EXPECT_NEAR(clock.framesAt(clock.secondsAt(frames)), frames, 1e-6);
}

// Judged from 10 s on. Bounds: the loop at 0.1 Hz averages a jitter of J
// over ~10 s (~1000 pieces), leaving about a twentieth of J (0.1 ms for
// 2 ms in a model of this loop); a rate step of 130 ppm leaves a transient
// of about step / (2 pi 0.1 Hz) = 0.2 ms.
INSTANTIATE_TEST_SUITE_P(Streams, ArrivalClockFollows,
                         ::testing::Values(Stream{"nominal", 0, 0, 2, 0.3}, Stream{"fast", 130, 130, 2, 0.3},
                                           Stream{"slow_1000ppm", -1000, -1000, 4, 0.5},
                                           Stream{"rate_changes", 0, 130, 2, 0.5}),
                         [](const ::testing::TestParamInfo<Stream>& info) { return info.param.name; });

}  // namespace
