// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Filters the arrival times of equal pieces of a stream (a recording that
// comes a fixed number of frames at a time) into a smooth clock: where the
// stream stands at any moment, and how fast it runs, on the machine's
// clock. A second-order delay-locked loop: each arrival corrects the
// predicted time of the next by a share of its error, and the period by a
// smaller share, so that scheduling jitter is averaged out over about
// 1 / bandwidth seconds while a steady difference of rate leaves no
// steady error of position.
//
// Plain computation: the caller gives the arrival times.

#include <cstdint>

class ArrivalClock {
 public:
  // `pieceFrames` arrive at a time, nominally `rate` frames a second;
  // `bandwidthHz`: how fast the loop follows.
  ArrivalClock(double pieceFrames, double rate, double bandwidthHz);

  // A piece arrived at `seconds` (any steady clock, the same each call).
  void onPiece(double seconds);

  bool started() const { return pieces_ > 0; }
  // The stream's frames at `seconds`, counted from the start of the first
  // piece, by the filtered clock.
  double framesAt(double seconds) const;
  // The moment the stream reaches `frames`, by the filtered clock.
  double secondsAt(double frames) const;

 private:
  const double pieceFrames_;
  double b_ = 0, c_ = 0;  // the loop's gains for the position and the period
  double period_;         // seconds a piece, filtered
  double due_ = 0;        // the predicted arrival of the next piece
  std::int64_t pieces_ = 0;
  std::int32_t farInARow_ = 0;  // pieces in a row too far from their time to correct by
};
