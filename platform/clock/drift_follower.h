#pragma once
// Follows the playback device's clock when it runs apart from the recording
// device's. After each recorded block goes to the player, the player
// measures the lag: the frames the recording device has captured beyond
// those passed on, plus the frames the server still has to play. While both
// clocks agree it only jitters with how the server reports where it records
// and plays; when they disagree it creeps by the difference. Once per window
// of recorded sound the follower takes the mean of the middle half of the
// lags measured in it, compares it with the reference (the first window after a short
// settling time) and decides how many output frames each recorded frame
// becomes.
//
// Hysteresis keeps equal clocks at exactly one output frame per recorded
// frame, so that the output stays byte-exact: the follower only starts
// correcting once the lag is off by more than a small band (for two
// windows, when it jumped out), and goes back
// to exactly one once the lag is back and the correction it learned is
// negligible. While correcting it is a proportional-integral loop: the
// integral learns the clocks' difference, the proportional part takes out
// what has built up. Once the clocks are found apart the lag is held
// higher: by a margin, and by a step for each block that came late; each
// such raise goes in at a steady pace with the loop kept closed.
//
// Plain computation: no clock, no server; the caller measures.

#include <cstddef>
#include <cstdint>
#include <vector>

struct DriftFollowerSettings {
  double rate = 44100;          // frames per second
  double windowSeconds = 0.75;  // of recorded sound between decisions
  // Windows left out before the reference. The server's own reports, which
  // the player measures with, read the lag right from the first window, so
  // the reference is the lag of the start: each window left out would let
  // apart clocks move the lag unseen (0.75 ms a window at 1000 ppm).
  std::int32_t settleWindows = 0;
  double startMs = 2.0;            // start correcting when the lag is off by more...
  double jumpMs = 2.0;             // ...unless it moved more in a window: then only if the next is off too
  double stopMs = 0.25;            // stop once it is within this again...
  double stopPpm = 5;              // ...and the learned correction is below this
  double settleSeconds = 2.0;      // how fast a built-up error is taken out
  double learnSeconds = 8.0;       // how fast the clocks' difference is learned
  double maxPpm = 2000;            // the largest correction asked for
  double apartLeadMs = 10;         // more lag, once the clocks are found apart...
  double widenPpm = 1000;          // ...added at this pace, as every raise is
  double lateStepMs = 1;           // a block late while they are apart raises the lag this much...
  std::int32_t lateSteps = 15;     // ...once a window at most, and this many times at most
  double glitchMs = 5;             // a window this far from the last is a hold-up, not drift
  std::int32_t glitchWindows = 3;  // while correcting, after this many in a row the lag is taken anew
  double holdUpSeconds = 0.1;      // blocks this far apart: the program or the server stood still
  // After a hold-up the reference waits until the reports have settled:
  // until a window's mean is within this of the one before (more than
  // drift at the largest skew moves the lag in a window)...
  double settledMs = 1;
  std::int32_t holdUpWindows = 6;  // ...but this many windows at most
};

class DriftFollower {
 public:
  explicit DriftFollower(const DriftFollowerSettings& settings = {});

  // Forgets the reference: the next window sets it (a new lag was fixed).
  void restart();

  // One recorded block of `frames` went to the player; `lagFrames` is the
  // lag measured right after it, in frames, up to a constant. Returns the
  // output frames per recorded frame to use from now on: exactly 1.0 while
  // the clocks agree.
  double onBlock(std::size_t frames, double lagFrames);

  // One recorded block went to the player but no lag could be measured
  // (the server has not reported its position yet): the window goes on.
  double onBlockUnmeasured(std::size_t frames);

  // A block reached the server after its slot had begun to play (the server
  // ran out of what to play). Once the clocks are found apart the blocks'
  // arrivals slide against the server's periods, and how far depends on
  // where the lag was fixed: once the margin for apart clocks is in, each
  // such block raises the lag by a step until none comes late (blocks late
  // while a raise still goes in wait for it). While the clocks agree (not found apart yet, or
  // agreeing again, the ratio back at exactly one) a late block is a
  // hold-up, and the lag stays where it was fixed.
  void onLate();

  // The program or the server stood still (the caller saw blocks come far
  // apart, `DriftFollowerSettings::holdUpSeconds`). Unless a correction
  // runs, the reference is taken anew once the server's reports have
  // settled again.
  void onHoldUp();

  double ratio() const { return 1.0 + correction_; }
  bool correcting() const { return correcting_; }
  // The last window's lag minus the reference, in frames.
  double errorFrames() const { return error_; }
  // How far the lag is held above the one first fixed, in frames: the
  // margin for apart clocks and the steps for late blocks.
  double raisedFrames() const { return raised_; }

 private:
  // The lag moved: the next settled window is the reference.
  void takeReferenceAnew();
  void endWindow();
  // Whether the window with this mean can be the reference.
  bool settledFor(double windowMean) const;
  // `moved`: how far the lag moved from the window before.
  void decide(double error, double moved);
  // Holds the lag this many frames higher from now on.
  void raise(double frames);

  DriftFollowerSettings settings_;
  bool haveReference_ = false;
  double reference_ = 0;
  double windowFrames_ = 0;          // recorded frames in the current window
  std::vector<double> windowLags_;   // the lags measured in it
  std::int32_t settled_ = 0;         // windows since the restart
  bool afterHoldUp_ = false;         // the reference waits until the reports settle...
  double carried_ = 0;               // ...and keeps the error the lag had before the hold-up
  double lastMean_ = 0;              // the last window's mean lag
  std::int32_t glitches_ = 0;        // windows in a row off by more than glitchMs
  std::int32_t sinceReference_ = 0;  // windows measured against the reference
  bool correcting_ = false;
  bool outOfBand_ = false;       // the last window was off by more than startMs
  bool widened_ = false;         // the clocks were found apart since the last restart
  double raised_ = 0;            // frames the lag is held above the one first fixed...
  double pending_ = 0;           // ...of which this many are not in the reference yet
  std::int32_t lateSteps_ = 0;   // steps the lag was raised for late blocks
  bool lateThisWindow_ = false;  // the lag was raised for a late block in this window
  double learned_ = 0;           // the clocks' difference learned so far, as a fraction
  double correction_ = 0;        // output frames per recorded frame, minus one
  double error_ = 0;
};
