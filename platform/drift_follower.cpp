#include "platform/drift_follower.h"

#include <algorithm>
#include <cmath>

DriftFollower::DriftFollower(const DriftFollowerSettings& settings) : settings_(settings) {}

void DriftFollower::restart() {
  haveReference_ = false;
  windowFrames_ = 0;
  windowQueues_.clear();
  glitches_ = 0;
  error_ = 0;
  // The clocks' difference stays what it was: a new lag does not change it.
}

double DriftFollower::onBlock(std::size_t frames, double queuedFrames) {
  windowQueues_.push_back(queuedFrames);
  return onBlockUnmeasured(frames);
}

double DriftFollower::onBlockUnmeasured(std::size_t frames) {
  windowFrames_ += static_cast<double>(frames);
  if (windowFrames_ >= settings_.rate * settings_.windowSeconds) endWindow();
  return ratio();
}

void DriftFollower::endWindow() {
  windowFrames_ = 0;
  if (windowQueues_.empty()) return;
  // The mean of the longer half: late blocks (short queues) fall out, and
  // the steps of the server's reading average away.
  std::sort(windowQueues_.begin(), windowQueues_.end());
  const std::size_t n = windowQueues_.size();
  const std::size_t from = n / 2;
  const std::size_t to = n;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += windowQueues_[i];
  const double middle = sum / static_cast<double>(to - from);
  windowQueues_.clear();
  if (!haveReference_) {
    reference_ = middle;
    haveReference_ = true;
    return;
  }
  const double error = middle - reference_;
  const double perMs = settings_.rate / 1000.0;
  if (std::abs(error - error_) > settings_.glitchMs * perMs) {
    // Most blocks of the window came late (the program or the machine was
    // held up), or the lag moved: neither drift nor the correction moves
    // the queue that far in one window.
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
