#include "platform/clock/drift_follower.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

void DriftFollower::restart() {
  // A new lag starts from the plain lead: apart clocks need the margin again.
  widened_ = false;
  raised_ = 0;
  pending_ = 0;
  lateSteps_ = 0;
  takeReferenceAnew();
}

void DriftFollower::takeReferenceAnew() {
  haveReference_ = false;
  afterHoldUp_ = false;
  carried_ = 0;
  windowFrames_ = 0;
  windowLags_.clear();
  settled_ = 0;
  outOfBand_ = false;
  glitches_ = 0;
  error_ = 0;
  // The clocks' difference stays what it was: a new lag does not change it.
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
  // expected: a step then would only pile onto the raise and overshoot.
  if (!widened_ || !correcting_ || pending_ > 0 || lateThisWindow_ || lateSteps_ >= settings_.lateSteps) return;
  lateThisWindow_ = true;
  ++lateSteps_;
  raise(settings_.lateStepMs * settings_.rate / 1000.0);
}

void DriftFollower::onHoldUp() {
  // While correcting, the loop rides a hold-up out as it rides out a jump
  // (glitchWindows).
  if (correcting_) return;
  // The lag itself is where it was (held-up blocks lose their late parts),
  // but the window of the hold-up reads it off, and reports may go on
  // reading it off for a while (positions interpolated between the
  // server's reports did for seconds, by tens of milliseconds at first).
  // Taken for drift, that would start a correction at equal clocks. What
  // the lag had moved before the hold-up (up to the band) stays in.
  const double carried = error_;
  takeReferenceAnew();
  afterHoldUp_ = true;
  carried_ = carried;
}

bool DriftFollower::settledFor(double windowMean) const {
  if (!afterHoldUp_) return settled_ >= settings_.settleWindows;
  return settled_ >= settings_.holdUpWindows ||
         (settled_ > 0 && std::abs(windowMean - lastMean_) <= settings_.settledMs * settings_.rate / 1000.0);
}

void DriftFollower::endWindow() {
  windowFrames_ = 0;
  lateThisWindow_ = false;
  if (windowLags_.empty()) return;
  const double middle = MiddleMean(windowLags_);
  windowLags_.clear();
  if (!haveReference_) {
    const bool settled = settledFor(middle);
    lastMean_ = middle;
    if (!settled) {
      ++settled_;
      return;
    }
    reference_ = middle - carried_;
    error_ = carried_;
    haveReference_ = true;
    afterHoldUp_ = false;
    sinceReference_ = 0;
    return;
  }
  const double error = middle - reference_;
  const double perMs = settings_.rate / 1000.0;
  if (std::abs(error - error_) > settings_.glitchMs * perMs) {
    // The lag jumped (a block went missing on the way, or the lag was
    // moved), or the reports did (after a hold-up of the server). Neither
    // drift nor the correction moves it that far in one window. While the
    // clocks agree the reference is taken anew at once, once the reports
    // have settled again.
    if (!correcting_ || ++glitches_ >= settings_.glitchWindows) {
      // Reports that jumped may take a while to come back: the reference
      // waits until they have settled, as after a hold-up.
      takeReferenceAnew();
      afterHoldUp_ = true;
    }
    return;
  }
  glitches_ = 0;
  ++sinceReference_;
  const double moved = std::abs(error - error_);
  error_ = error;
  decide(error, moved);
}

void DriftFollower::decide(double error, double moved) {
  const double perMs = settings_.rate / 1000.0;
  if (!correcting_) {
    if (std::abs(error) <= settings_.startMs * perMs) {
      outOfBand_ = false;
      return;
    }
    // A window that left the band by moving further than drift at the
    // largest skew does may be the reports wandering (on a busy machine
    // they read the lag a few milliseconds off for a second or two): the
    // next window tells, as drift stays out.
    const bool confirmed = outOfBand_;
    outOfBand_ = true;
    if (moved > settings_.jumpMs * perMs && !confirmed) return;
  }
  // A growing lag means the output plays slower than the input records:
  // fewer output frames per recorded frame.
  const double limit = settings_.maxPpm * 1e-6;
  if (!correcting_) {
    // The lag has just left the band: how fast it moved since the
    // reference is the clocks' difference, a head start for the loop (over
    // all those windows, not the last alone: one window's mean still
    // scatters with where the blocks fell in the server's periods).
    // It leaves room under the limit for the frames a raise feeds forward:
    // a head start at the limit would leave the loop no room to correct.
    correcting_ = true;
    const double seconds = settings_.windowSeconds * sinceReference_;
    const double headStartLimit = limit - settings_.widenPpm * 1e-6;
    learned_ = std::clamp(-error / settings_.rate / seconds, -headStartLimit, headStartLimit);
  }
  if (!widened_) {
    // Separate clocks: the recorder's deliveries slide against the player's
    // periods, so a block's margin varies by up to a period. The lag is
    // held that much higher from now on.
    widened_ = true;
    raise(settings_.apartLeadMs * perMs);
  }
  // A raise goes into the reference a window's share at a time, at
  // widenPpm, with as many extra output frames; the learned difference
  // waits meanwhile, so that the raise does not wind it up. The loop stays
  // closed on the error throughout: a head start gone wrong is taken out by
  // the proportional part instead of running the lag away.
  const double step = std::min(pending_, settings_.widenPpm * 1e-6 * settings_.rate * settings_.windowSeconds);
  pending_ -= step;
  reference_ += step;
  error -= step;
  error_ -= step;
  const double fraction = error / settings_.rate;  // seconds of error
  if (step == 0)
    learned_ = std::clamp(learned_ - fraction * settings_.windowSeconds / settings_.learnSeconds, -limit, limit);
  const double fedForward = step / settings_.rate / settings_.windowSeconds;
  correction_ = std::clamp(learned_ + fedForward - fraction / settings_.settleSeconds, -limit, limit);
  if (pending_ == 0 && std::abs(error) < settings_.stopMs * perMs && std::abs(learned_) < settings_.stopPpm * 1e-6) {
    correcting_ = false;
    outOfBand_ = false;
    learned_ = 0;
    correction_ = 0;
  }
}

void DriftFollower::raise(double frames) {
  raised_ += frames;
  pending_ += frames;
}
