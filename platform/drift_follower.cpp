#include "platform/drift_follower.h"

#include <algorithm>
#include <cmath>

DriftFollower::DriftFollower(const DriftFollowerSettings& settings) : settings_(settings) {}

void DriftFollower::restart() {
  haveReference_ = false;
  windowFrames_ = 0;
  windowMeasured_ = false;
  glitches_ = 0;
  error_ = 0;
  // The clocks' difference stays what it was: a new lag does not change it.
}

double DriftFollower::onBlock(std::size_t frames, double queuedFrames) {
  windowMost_ = windowMeasured_ ? std::max(windowMost_, queuedFrames) : queuedFrames;
  windowMeasured_ = true;
  return onBlockUnmeasured(frames);
}

double DriftFollower::onBlockUnmeasured(std::size_t frames) {
  windowFrames_ += static_cast<double>(frames);
  if (windowFrames_ >= settings_.rate * settings_.windowSeconds) endWindow();
  return ratio();
}

void DriftFollower::endWindow() {
  const bool measured = windowMeasured_;
  const double most = windowMost_;
  windowFrames_ = 0;
  windowMeasured_ = false;
  if (!measured) return;
  if (!haveReference_) {
    reference_ = most;
    haveReference_ = true;
    return;
  }
  const double error = most - reference_;
  const double perMs = settings_.rate / 1000.0;
  if (std::abs(error) > settings_.glitchMs * perMs) {
    // Every block of the window came late (the program or the machine was
    // held up), or the lag moved for good: drift cannot do that in a window.
    if (++glitches_ >= settings_.glitchWindows) restart();
    return;
  }
  glitches_ = 0;
  error_ = error;
  decide(error);
}

void DriftFollower::decide(double error) {
  const double perMs = settings_.rate / 1000.0;
  if (!correcting_ && std::abs(error) <= settings_.startMs * perMs) return;
  correcting_ = true;
  // A growing queue means the output plays slower than the input records:
  // fewer output frames per recorded frame.
  const double limit = settings_.maxPpm * 1e-6;
  const double fraction = error / settings_.rate;  // seconds of error
  learned_ = std::clamp(learned_ - fraction * settings_.windowSeconds / settings_.learnSeconds, -limit, limit);
  correction_ = std::clamp(learned_ - fraction / settings_.settleSeconds, -limit, limit);
  if (std::abs(error) < settings_.stopMs * perMs && std::abs(learned_) < settings_.stopPpm * 1e-6) {
    correcting_ = false;
    learned_ = 0;
    correction_ = 0;
  }
}
