// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/arrival_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A piece this far from its time corrects nothing (a scheduling step of a
// millisecond or two does)...
constexpr double kFarSeconds = 0.005;
// ...unless this many in a row are: then the clock starts over on them.
constexpr std::int32_t kFarPiecesToStartOver = 100;

}  // namespace

ArrivalClock::ArrivalClock(double pieceFrames, double rate, double bandwidthHz)
    : pieceFrames_(pieceFrames),
      nominalPeriod_(pieceFrames / rate),
      envelopePieces_(std::max<std::int64_t>(1, std::llround(rate / pieceFrames))),
      period_(nominalPeriod_) {
  // A critically damped loop: omega is the bandwidth in radians a piece.
  const double omega = 2 * std::numbers::pi * bandwidthHz * period_;
  b_ = std::numbers::sqrt2 * omega;
  c_ = omega * omega;
}

double ArrivalClock::earliestArrival(double seconds) {
  if (pieces_ == 0) firstAt_ = seconds;
  const double expected = firstAt_ + static_cast<double>(pieces_) * nominalPeriod_;
  const double lateness = seconds - expected;
  while (!earliest_.empty() && earliest_.back().second >= lateness) earliest_.pop_back();
  earliest_.emplace_back(pieces_, lateness);
  while (earliest_.front().first <= pieces_ - envelopePieces_) earliest_.pop_front();
  return expected + earliest_.front().second;
}

void ArrivalClock::onPiece(double arrival) {
  const double seconds = earliestArrival(arrival);
  if (pieces_++ == 0) {
    // The first piece ends the first period.
    due_ = seconds + period_;
    return;
  }
  double error = seconds - due_;
  if (std::abs(error) > kFarSeconds) {
    if (++farInARow_ < kFarPiecesToStartOver) {
      due_ += period_;
      return;
    }
    due_ = seconds;
    error = 0;
  }
  farInARow_ = 0;
  due_ += b_ * error + period_;
  period_ += c_ * error;
}

double ArrivalClock::framesAt(double seconds) const {
  // The next piece is due at due_: the stream stands one piece further then.
  return (static_cast<double>(pieces_ + 1) + (seconds - due_) / period_) * pieceFrames_;
}

double ArrivalClock::secondsAt(double frames) const {
  return due_ + (frames / pieceFrames_ - static_cast<double>(pieces_ + 1)) * period_;
}
