// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/drift_follower.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

// The mean of the middle half: the server's reports scatter around where it
// records and plays, and now and then one reads the lag far off (by up to
// 18 ms, seen on a recording device that hands on 20 ms pieces), which
// would move a plain mean of a window by a millisecond.
double MiddleMean(std::vector<double>& lags) {
  std::sort(lags.begin(), lags.end());
  const std::size_t quarter = lags.size() / 4;
  const auto from = lags.begin() + static_cast<std::ptrdiff_t>(quarter);
  const auto to = lags.end() - static_cast<std::ptrdiff_t>(quarter);
  return std::accumulate(from, to, 0.0) / static_cast<double>(to - from);
}

}  // namespace

DriftFollower::DriftFollower(const DriftFollowerSettings& settings) : settings_(settings) {}

double DriftFollower::framesIn(double ms) const { return ms * (settings_.rate / 1000.0); }

void DriftFollower::restart(bool marginIn) {
  // A new lag starts from the plain lead, unless it holds the margin
  // already: apart clocks need the margin again. A correction that runs goes
  // on: the clocks' difference does not change with the lag.
  apartSinceRestart_ = marginIn;
  raised_ = 0;
  pending_ = 0;
  lateSteps_ = 0;
  if (loop_ == Loop::raising) loop_ = Loop::correcting;
  dropReference(Reference::settling);
}

void DriftFollower::dropReference(Reference reference) {
  reference_ = reference;
  carried_ = 0;
  windowFrames_ = 0;
  windowLags_.clear();
  settlingWindows_ = 0;
  if (loop_ == Loop::confirming) loop_ = Loop::watching;
  jumpsInARow_ = 0;
  holdingWindows_ = 0;
  lastStep_ = 0;
  error_ = 0;
}

double DriftFollower::onBlock(std::size_t frames, double lagFrames) {
  windowLags_.push_back(lagFrames);
  return onBlockUnmeasured(frames);
}

double DriftFollower::onBlockUnmeasured(std::size_t frames) {
  windowFrames_ += static_cast<double>(frames);
  if (windowFrames_ >= settings_.rate * settings_.windowSeconds) endWindow();
  return ratio();
}

void DriftFollower::onLate() {
  // While a raise is still going in, blocks late for want of it are
  // expected: a step then would only pile onto the raise and overshoot. A
  // step goes in at the end of a window at the earliest, so late blocks
  // raise the lag once a window at most.
  if (!apartSinceRestart_ || loop_ != Loop::correcting || lateSteps_ >= settings_.lateSteps) return;
  ++lateSteps_;
  raise(framesIn(settings_.lateStepMs));
}

void DriftFollower::onHoldUp() {
  // While correcting, the loop rides a hold-up out as it rides out a jump
  // (glitchWindows).
  if (correcting()) return;
  // The lag itself is where it was (held-up blocks lose their late parts),
  // but the window of the hold-up reads it off, and the server's reports may
  // go on reading it off for a few seconds. Taken for drift, that would
  // start a correction at equal clocks.
  awaitSteadyReports();
}

void DriftFollower::awaitSteadyReports() {
  // What the lag had moved before (up to the band) stays in: the clocks
  // drift on through a hold-up or a jump of the reports, and a reference
  // taken without it would let the lag drift by up to the band once more
  // before a correction starts.
  const double carried = error_;
  dropReference(Reference::awaitingSteadyReports);
  carried_ = carried;
}

void DriftFollower::endWindow() {
  windowFrames_ = 0;
  if (windowLags_.empty()) return;
  const double lag = MiddleMean(windowLags_);
  windowLags_.clear();
  if (reference_ == Reference::held) compareWithReference(lag);
  else settle(lag);
}

void DriftFollower::settle(double windowLag) {
  holdAtLearned();
  if (settles(windowLag)) {
    takeReference(windowLag);
    return;
  }
  lastWindowLag_ = windowLag;
  ++settlingWindows_;
}

void DriftFollower::compareWithReference(double windowLag) {
  const double error = windowLag - referenceLag_;
  const double moved = std::abs(error - error_);
  if (moved > framesIn(settings_.glitchMs)) {
    onJump();
    return;
  }
  jumpsInARow_ = 0;
  ++sinceReference_;
  error_ = error;
  if (!correcting()) {
    const bool confirmed = driftConfirmed(error, std::abs(error - expectedError()));
    // A window held for confirmation stays off the line: were it the
    // reports wandering, it would pull the line toward the next dip.
    if (loop_ != Loop::confirming) extendTrend(error);
    if (!confirmed) return;
    startCorrecting(error);
  }
  correct(error);
}

double DriftFollower::expectedError() const {
  // The least-squares line through the windows' errors, at the next window.
  const auto n = static_cast<double>(trend_.size());
  if (trend_.size() < 3) return trend_.empty() ? error_ : trend_.back();
  const double meanX = (n - 1) / 2;
  const double meanY = std::accumulate(trend_.begin(), trend_.end(), 0.0) / n;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < trend_.size(); ++i) {
    const double dx = static_cast<double>(i) - meanX;
    sxy += dx * (trend_[i] - meanY);
    sxx += dx * dx;
  }
  return meanY + (n - meanX) * sxy / sxx;
}

void DriftFollower::startTrend(double error) { trend_.assign(1, error); }

void DriftFollower::extendTrend(double error) {
  trend_.push_back(error);
  if (std::cmp_greater(trend_.size(), settings_.trendWindows)) trend_.pop_front();
}

bool DriftFollower::settles(double windowLag) const {
  if (reference_ == Reference::settling) return settlingWindows_ >= settings_.settleWindows;
  return settlingWindows_ >= settings_.holdUpWindows ||
         (settlingWindows_ > 0 && std::abs(windowLag - lastWindowLag_) <= framesIn(settings_.settledMs));
}

void DriftFollower::takeReference(double windowLag) {
  referenceLag_ = windowLag - carried_;
  error_ = carried_;
  reference_ = Reference::held;
  sinceReference_ = 0;
  startTrend(carried_);
}

void DriftFollower::onJump() {
  // The lag jumped (a block went missing on the way, or the lag was moved),
  // or the reports did (after a hold-up of the server). Neither drift nor
  // the correction moves it that far in one window. A correction rides a
  // few such windows out; otherwise the reference is taken anew, once the
  // reports have settled again (reports that jumped may take a while to
  // come back, as after a hold-up).
  holdAtLearned();
  if (!correcting()) {
    awaitSteadyReports();
    return;
  }
  if (++jumpsInARow_ < settings_.glitchWindows) return;
  dropReference(Reference::awaitingSteadyReports);
}

void DriftFollower::holdAtLearned() {
  // A window the loop cannot measure against the reference: a raise under
  // way waits (its frames would go in unaccounted, on top of the new
  // reference), and the ratio follows the clocks' difference learned so far.
  if (correcting()) correction_ = learned_;
}

bool DriftFollower::driftConfirmed(double error, double offTrend) {
  if (std::abs(error) <= framesIn(settings_.startMs)) {
    loop_ = Loop::watching;
    return false;
  }
  // A window that left the band further from the windows' line than drift
  // keeps to may be the reports wandering (on a busy machine they read the
  // lag a few milliseconds off for a second or two): the next window tells,
  // as drift stays out.
  if (offTrend > framesIn(settings_.jumpMs) && loop_ != Loop::confirming) {
    loop_ = Loop::confirming;
    return false;
  }
  return true;
}

void DriftFollower::startCorrecting(double error) {
  // How fast the lag moved since the reference is the clocks' difference, a
  // head start for the loop (over all those windows, not the last alone: one
  // window's mean still scatters with where the blocks fell in the server's
  // periods). A growing lag means the output plays slower than the input
  // records: fewer output frames per recorded frame. The head start leaves
  // room under the limit for the frames a raise feeds forward: one at the
  // limit would leave the loop no room to correct.
  loop_ = Loop::correcting;
  const double seconds = settings_.windowSeconds * sinceReference_;
  const double headStartLimit = settings_.maxPpm * 1e-6 - settings_.widenPpm * 1e-6;
  learned_ = std::clamp(-error / settings_.rate / seconds, -headStartLimit, headStartLimit);
}

void DriftFollower::correct(double windowError) {
  if (!apartSinceRestart_) {
    // Separate clocks: the recorder's deliveries slide against the player's
    // periods, so a block's margin varies by up to a period. The lag is
    // held that much higher from now on.
    apartSinceRestart_ = true;
    raise(framesIn(settings_.apartLeadMs));
  }
  // A raise goes into the reference a window's share at a time, with as
  // many extra output frames; the learned difference waits meanwhile, so
  // that the raise does not wind it up. The loop stays closed on the error
  // throughout: a head start gone wrong is taken out by the proportional
  // part instead of running the lag away.
  // The window just ended took in the step fed in during it at an even
  // pace, so its lag (a mean over it) holds half of that step: compared with
  // the whole reference it would read half a step short, and the loop,
  // pushing on that, overshot the raise's end by up to 2 ms.
  const double error = windowError + lastStep_ / 2;
  const double step = raiseStep();
  lastStep_ = step;
  referenceLag_ += step;
  error_ -= step;
  const bool holds = lagHolds(error);
  const double settle = holds ? settings_.holdSettleSeconds : settings_.settleSeconds;
  const double learn = holds ? settings_.holdLearnSeconds : settings_.learnSeconds;
  const double limit = settings_.maxPpm * 1e-6;
  const double fraction = error / settings_.rate;  // seconds of error
  if (step == 0) learned_ = std::clamp(learned_ - fraction * settings_.windowSeconds / learn, -limit, limit);
  const double fedForward = step / settings_.rate / settings_.windowSeconds;
  correction_ = std::clamp(learned_ + fedForward - fraction / settle, -limit, limit);
  if (clocksAgreeAgain(error)) stopCorrecting();
}

bool DriftFollower::lagHolds(double error) {
  const bool near = loop_ == Loop::correcting && std::abs(error) <= framesIn(settings_.holdMs);
  holdingWindows_ = near ? std::min(holdingWindows_ + 1, settings_.holdWindows) : 0;
  return holdingWindows_ >= settings_.holdWindows;
}

double DriftFollower::raiseStep() {
  if (loop_ != Loop::raising) return 0;
  const double step = std::min(pending_, settings_.widenPpm * 1e-6 * settings_.rate * settings_.windowSeconds);
  pending_ -= step;
  if (pending_ == 0) loop_ = Loop::correcting;
  return step;
}

bool DriftFollower::clocksAgreeAgain(double error) {
  const bool agree = loop_ == Loop::correcting && std::abs(error) < framesIn(settings_.stopMs) &&
                     std::abs(learned_) < settings_.stopPpm * 1e-6;
  agreeingWindows_ = agree ? agreeingWindows_ + 1 : 0;
  return agreeingWindows_ >= settings_.stopWindows;
}

void DriftFollower::stopCorrecting() {
  loop_ = Loop::watching;
  startTrend(error_);
  agreeingWindows_ = 0;
  holdingWindows_ = 0;
  learned_ = 0;
  correction_ = 0;
}

void DriftFollower::raise(double frames) {
  raised_ += frames;
  pending_ += frames;
  if (pending_ > 0) loop_ = Loop::raising;
}
