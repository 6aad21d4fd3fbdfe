// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/late_block_watch.h"

LateBlockWatch::LateBlockWatch(std::int32_t blocksInARow, double paceSeconds)
    : blocksInARow_(blocksInARow), paceSeconds_(paceSeconds) {}

bool LateBlockWatch::onBlock(double nowSeconds, bool lastWasLate) {
  const bool atPace = haveLast_ && nowSeconds - lastAt_ >= paceSeconds_;
  haveLast_ = true;
  lastAt_ = nowSeconds;
  if (!lastWasLate) {
    lateInARow_ = 0;
    return false;
  }
  // Blocks held up and then passed on at once are late by how long they
  // were held: that says nothing of the lag.
  if (!atPace) return false;
  if (++lateInARow_ < blocksInARow_) return false;
  reset();
  return true;
}

void LateBlockWatch::reset() {
  haveLast_ = false;
  lateInARow_ = 0;
}
