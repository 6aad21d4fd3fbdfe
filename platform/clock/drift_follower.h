// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Follows the playback device's clock when it runs apart from the recording
// device's. After each recorded block goes to the player, the player
// measures the lag: the frames the recording device has captured beyond
// those passed on, plus the frames the server still has to play. While both
// clocks agree the lag only jitters with how the server reports where it
// records and plays; when they disagree it creeps by the difference. Once
// per window of recorded sound the follower takes the lag of the window (the
// mean of the middle half of the lags measured in it), compares it with a
// reference lag and decides how many output frames each recorded frame
// becomes.
//
// The reference is the first window's lag after a restart; after a hold-up
// or a jump of the lag it is taken anew once the server's reports have
// settled (settling). While the lag stays within a small band around it the
// output is exactly one frame per recorded frame, so that equal clocks stay
// byte-exact (watching); a window that jumped out of the band waits for the
// next to confirm it (confirming). Out of the band the follower corrects
// (correcting): a proportional-integral loop, whose integral learns the
// clocks' difference and whose proportional part takes out what has built
// up, until the lag is back and the learned difference negligible; once the
// lag holds near the reference, the loop follows more slowly. Clocks
// found apart also need more lag: the recorder's deliveries slide against
// the player's periods, and late blocks say the lag is short. The lag is
// raised by a margin, and by a step for a late block, each raise going in
// at a steady pace with the loop kept closed (raising). Where the devices
// are known to run on clocks of their own the caller fixes the lag with the
// margin already in (restart), so that the lag does not jump by it once the
// clocks are found apart, which at a small skew may be a minute in.
//
// Plain computation: no clock, no server; the caller measures.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct DriftFollowerSettings {
  // Frames per second of the recording.
  double rate = 44100;
  // Seconds of recorded sound in a window; the follower decides once a window.
  double windowSeconds = 0.75;
  // Windows left out after a restart before one sets the reference. None:
  // the server's reports read the lag right from the first window, and each
  // window left out would let apart clocks move the lag unseen (0.75 ms a
  // window at 1000 ppm).
  std::int32_t settleWindows = 0;
  // Milliseconds: a window's lag further than this from the reference starts
  // a correction (the band that keeps equal clocks exact).
  double startMs = 2.0;
  // Milliseconds: a window that left the band further than this from where
  // the windows before it lead (their line, trendWindows) starts a correction
  // only if the next window is out of the band too. Drift keeps to the line
  // to within how far a window reads the lag off; reports on a busy machine
  // may read it a few milliseconds off for a second or two.
  double jumpMs = 2.0;
  // Windows, the reference's among them, whose least-squares line tells
  // where the next window's lag is expected (from 3 on; before, the last
  // window's lag): a window on a recording device paced by the server reads
  // the lag in steps of up to 2.7 ms, and the step of drift itself (0.75 ms
  // a window at 1000 ppm) counted against the last window alone would make
  // drift that crossed the band wait a window more to be confirmed.
  std::int32_t trendWindows = 8;
  // Milliseconds: a correction ends once the lag is within this of the
  // reference (and the learned difference below stopPpm, no raise going in)
  // for stopWindows windows in a row.
  double stopMs = 0.25;
  // Parts per million: a correction ends once the clocks' learned
  // difference is below this (and the lag within stopMs of the reference)
  // for stopWindows windows in a row.
  double stopPpm = 5;
  // Windows in a row that must meet both before a correction ends: the
  // learned difference passes through zero on its way when the loop takes
  // out an overshoot, which at a small skew (50 ppm) ended the correction
  // again and again, the lag wandering by the band in between.
  std::int32_t stopWindows = 8;
  // Seconds: the time constant with which the loop takes out a built-up
  // error (its proportional part).
  double settleSeconds = 2.0;
  // Seconds: the time constant with which the loop learns the clocks'
  // difference (its integral part).
  double learnSeconds = 8.0;
  // Once the lag holds, the loop follows with these instead: each window's
  // lag scatters by a few tenths of a millisecond with where the blocks
  // fell in the server's periods, and the quick loop that takes out the
  // error of the start turned that scatter into a wander of the lag itself
  // (up to 1.45 ms over 5 minutes). The pair keeps the slow loop damped: the
  // integral's corner (settle / learn, 0.067 per second) lies at about half
  // the proportional part's reach (1 / settle, 0.125 per second), and a
  // window's delay is small beside 8 s.
  double holdSettleSeconds = 8.0;
  double holdLearnSeconds = 120.0;
  // Windows in a row within holdMs of the reference, no raise going in,
  // before the loop follows with the slow pair.
  std::int32_t holdWindows = 8;
  double holdMs = 1.0;
  // Parts per million: the largest correction, either way, of the output
  // frames per recorded frame.
  double maxPpm = 5000;
  // Milliseconds the lag is raised by when the clocks are first found apart
  // after a restart: a block's margin then varies by up to a sink period.
  double apartLeadMs = 10;
  // Parts per million: the pace at which a raise of the lag goes in, as extra
  // output frames per recorded frame: the margin in 2.5 s, so that the lag
  // is where it stays within 10 s of the start at 300 ppm and more (found
  // apart 5 to 7 s in at 300 ppm; at 2000 ppm the margin was in only 12 to
  // 13 s in). On top of a correction of up to maxPpm - widenPpm that is at
  // most 0.5 % faster or slower for those seconds (9 cents of pitch, once,
  // while the lag settles after Start).
  double widenPpm = 4000;
  // Milliseconds the lag is raised by for a late block, while a correction
  // runs on clocks found apart and no other raise is going in.
  double lateStepMs = 1;
  // The most raises for late blocks after a restart.
  std::int32_t lateSteps = 15;
  // Milliseconds: a window whose lag moved further than this from the window
  // before jumped (a hold-up, a lost block, a lag moved): neither drift nor
  // the correction moves it that far in a window.
  double glitchMs = 5;
  // Windows: while correcting, a jump is ridden out unless this many windows
  // in a row jumped; then the reference is taken anew.
  std::int32_t glitchWindows = 3;
  // Seconds: blocks passed on further apart than this mean the program or the
  // server stood still (the caller then calls DriftFollower::onHoldUp).
  double holdUpSeconds = 0.1;
  // Milliseconds: after a hold-up or a jump, a window whose lag is within
  // this of the window before's has settled and sets the reference (drift at
  // the largest skew moves the lag less in a window).
  double settledMs = 1;
  // Windows: after a hold-up or a jump, the reference is taken after this
  // many even if the reports have not settled.
  std::int32_t holdUpWindows = 6;
};

class DriftFollower {
 public:
  explicit DriftFollower(const DriftFollowerSettings& settings = {});

  // Forgets the reference and the raises: the next window sets the
  // reference (a new lag was fixed). marginIn: the new lag holds the margin
  // for apart clocks already (DriftFollowerSettings::apartLeadMs; the
  // devices run on clocks of their own), so clocks found apart raise it no
  // further.
  void restart(bool marginIn = false);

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
  // where the lag was fixed: while a correction runs, each such block raises
  // the lag by a step, unless a raise is still going in (blocks late for
  // want of it would only pile onto it). While the clocks agree (not found
  // apart yet, or agreeing again, the ratio back at exactly one) a late
  // block is a hold-up, and the lag stays where it was fixed.
  void onLate();

  // The program or the server stood still (the caller saw blocks come far
  // apart, `DriftFollowerSettings::holdUpSeconds`). Unless a correction
  // runs, the reference is taken anew once the server's reports have
  // settled again.
  void onHoldUp();

  const DriftFollowerSettings& settings() const { return settings_; }
  double ratio() const { return 1.0 + correction_; }
  bool correcting() const { return loop_ == Loop::correcting || loop_ == Loop::raising; }
  // The last window's lag minus the reference, in frames.
  double errorFrames() const { return error_; }
  // How far the lag is held above the one first fixed, in frames: the
  // margin for apart clocks and the steps for late blocks.
  double raisedFrames() const { return raised_; }

 private:
  // Whether there is a reference to measure windows against. A correction
  // that runs goes on while the reference is taken anew (after a restart, or
  // after jumps it could not ride out), at the ratio it had.
  enum class Reference {
    settling,               // after a restart: the window after settleWindows sets it
    awaitingSteadyReports,  // after a hold-up or a jump: a window close to the one before sets it
    held,                   // every window is compared with it
  };
  // What a window compared with the reference does to the output.
  enum class Loop {
    watching,    // exactly one output frame per recorded frame: the lag is in the band
    confirming,  // the last window jumped out of the band: the next one tells whether it drifts
    correcting,  // the clocks are apart: the loop follows the playback clock
    raising,     // correcting while a raise of the lag goes in
  };

  // Frames in this many milliseconds.
  double framesIn(double ms) const;
  void endWindow();

  // A window's lag while there is no reference.
  void settle(double windowLag);
  // Whether the window with this lag sets the reference.
  bool settles(double windowLag) const;
  void takeReference(double windowLag);
  // Drops the reference; `reference` says how the next one is taken.
  void dropReference(Reference reference);
  // Drops the reference until the reports have settled, keeping the error
  // built up so far in the next one.
  void awaitSteadyReports();

  // A window's lag while there is one.
  void compareWithReference(double windowLag);
  // A window's lag moved further from the window before's than drift does.
  void onJump();
  // A window not measured against the reference: the ratio holds at the
  // learned difference while the loop corrects.
  void holdAtLearned();
  // Watching or confirming: whether this window shows the clocks apart.
  bool driftConfirmed(double error, double offTrend);
  // Watching or confirming: the error the windows so far lead to expect of
  // the next, in frames.
  double expectedError() const;
  // Starts the windows' line anew at this error.
  void startTrend(double error);
  void extendTrend(double error);
  // Starts the loop with the clocks' difference seen since the reference.
  void startCorrecting(double error);
  // One window of the loop on this error, in frames.
  void correct(double error);
  // Takes the next share of a raise into the reference, in frames.
  double raiseStep();
  // Counts this window toward the slow pair of gains; whether they apply.
  bool lagHolds(double error);
  // Counts this window if the lag is back, the learned difference
  // negligible and no raise going in; whether stopWindows in a row were.
  bool clocksAgreeAgain(double error);
  void stopCorrecting();
  // Holds the lag this many frames higher from now on.
  void raise(double frames);

  DriftFollowerSettings settings_;
  Reference reference_ = Reference::settling;
  Loop loop_ = Loop::watching;

  // The window being gathered.
  double windowFrames_ = 0;         // recorded frames in it so far
  std::vector<double> windowLags_;  // the lags measured in it, in frames

  // While settling.
  std::int32_t settlingWindows_ = 0;  // windows ended since the reference was dropped
  double lastWindowLag_ = 0;          // frames: the lag of the last of them
  double carried_ = 0;                // frames: the error before a hold-up, kept in the next reference

  // Against the reference.
  double referenceLag_ = 0;           // frames: the lag windows are compared with
  double error_ = 0;                  // frames: the last window's lag minus the reference
  std::int32_t sinceReference_ = 0;   // windows compared with the reference
  std::int32_t jumpsInARow_ = 0;      // windows in a row that jumped while correcting
  std::int32_t agreeingWindows_ = 0;  // windows in a row that showed the clocks agreeing again
  std::int32_t holdingWindows_ = 0;   // windows in a row with the lag near the reference, no raise going in
  std::deque<double> trend_;          // frames: the errors of the last windows watched, the oldest first
  double lastStep_ = 0;               // frames of a raise fed in during the window now ending

  // The loop, in output frames per recorded frame, minus one.
  double learned_ = 0;     // the clocks' difference learned so far
  double correction_ = 0;  // what the output uses

  // Raises of the lag since the restart.
  bool apartSinceRestart_ = false;  // the margin is in (fixed with the lag, or raised) or going in
  double raised_ = 0;               // frames the lag is held above the one first fixed...
  double pending_ = 0;              // ...of which this many are not in the reference yet (raising)
  std::int32_t lateSteps_ = 0;      // raises for late blocks
};
