// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Filters the arrival times of equal pieces of a stream (a recording that
// comes a fixed number of frames at a time) into a smooth clock: where the
// stream stands at any moment, and how fast it runs, on the machine's
// clock. A piece never comes before its end, but it may come up to a
// server period later, and on the rig it comes at the first of the
// server's periods after its end: a saw-tooth pattern of lateness (pieces
// of 10 ms 8 or 16 ms apart), not noise. So each arrival is first taken as
// the earliest of the last second's (each counted from where the nominal
// rate puts its piece), which holds to the pieces' ends whatever the
// pattern; a second-order delay-locked loop then corrects the predicted
// time of the next piece by a share of its error, and the period by a
// smaller share, so that what jitter is left is averaged out over about
// 1 / bandwidth seconds while a steady difference of rate leaves no
// steady error of position.
//
// Plain computation: the caller gives the arrival times.

#include <cstdint>
#include <deque>
#include <utility>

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
  // The earliest of the last second's arrivals, as where the nominal rate
  // puts this piece plus the least lateness seen.
  double earliestArrival(double seconds);

  const double pieceFrames_;
  const double nominalPeriod_;         // seconds a piece at the nominal rate
  const std::int64_t envelopePieces_;  // pieces in a second
  double firstAt_ = 0;                 // the first piece's arrival
  // Pieces of the last second whose lateness no later piece undercuts:
  // (piece, seconds after where the nominal rate puts it), earliest first.
  std::deque<std::pair<std::int64_t, double>> earliest_;
  double b_ = 0, c_ = 0;  // the loop's gains for the position and the period
  double period_;         // seconds a piece, filtered
  double due_ = 0;        // the predicted arrival of the next piece
  std::int64_t pieces_ = 0;
  std::int32_t farInARow_ = 0;  // pieces in a row too far from their time to correct by
};
