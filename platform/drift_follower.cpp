#include "platform/drift_follower.h"

#include <algorithm>
#include <cmath>
#include <numeric>

DriftFollower::DriftFollower(const DriftFollowerSettings& settings) : settings_(settings) {}

void DriftFollower::restart() {
  // A new lag starts from the plain lead: apart clocks need the margin again.
  widened_ = false;
  widening_ = false;
  takeReferenceAnew();
}

void DriftFollower::takeReferenceAnew() {
  haveReference_ = false;
  windowFrames_ = 0;
  windowLags_.clear();
  settled_ = 0;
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

void DriftFollower::endWindow() {
  windowFrames_ = 0;
  if (windowLags_.empty()) return;
  // The mean: the server's reports scatter around where it records and plays.
  const double middle =
      std::accumulate(windowLags_.begin(), windowLags_.end(), 0.0) / static_cast<double>(windowLags_.size());
  windowLags_.clear();
  if (settled_ < settings_.settleWindows) {
    ++settled_;
    return;
  }
  if (!haveReference_) {
    reference_ = middle;
    haveReference_ = true;
    return;
  }
  const double error = middle - reference_;
  const double perMs = settings_.rate / 1000.0;
  if (std::abs(error - error_) > settings_.glitchMs * perMs) {
    // The lag jumped (a block went missing on the way, or the lag was
    // moved): neither drift nor the correction moves it that far in one
    // window.
    if (++glitches_ >= settings_.glitchWindows) takeReferenceAnew();
    return;
  }
  glitches_ = 0;
  const double previous = error_;
  error_ = error;
  decide(error, previous);
}

void DriftFollower::decide(double error, double previous) {
  const double perMs = settings_.rate / 1000.0;
  if (!correcting_ && std::abs(error) <= settings_.startMs * perMs) return;
  // A growing lag means the output plays slower than the input records:
  // fewer output frames per recorded frame.
  const double limit = settings_.maxPpm * 1e-6;
  if (!correcting_) {
    // The lag has just left the band: how fast it moved over the last
    // window is the clocks' difference, a head start for the loop.
    correcting_ = true;
    learned_ = std::clamp(-(error - previous) / settings_.rate / settings_.windowSeconds, -limit, limit);
  }
  if (!widened_) {
    // Separate clocks: the recorder's deliveries slide against the player's
    // periods, so a block's margin varies by up to a period. The lag is
    // held that much higher from now on; extra output frames take it there
    // at a steady pace while the head start alone follows the clocks, and
    // the loop takes over once it has arrived.
    widened_ = true;
    widening_ = true;
    const double widen = settings_.apartLeadMs * perMs;
    reference_ += widen;
    error -= widen;
    error_ -= widen;
  }
  if (widening_ && error < 0) {
    correction_ = std::clamp(learned_ + settings_.widenPpm * 1e-6, -limit, limit);
    return;
  }
  widening_ = false;
  const double fraction = error / settings_.rate;  // seconds of error
  learned_ = std::clamp(learned_ - fraction * settings_.windowSeconds / settings_.learnSeconds, -limit, limit);
  correction_ = std::clamp(learned_ - fraction / settings_.settleSeconds, -limit, limit);
  if (std::abs(error) < settings_.stopMs * perMs && std::abs(learned_) < settings_.stopPpm * 1e-6) {
    correcting_ = false;
    learned_ = 0;
    correction_ = 0;
  }
}
