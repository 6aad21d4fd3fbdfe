// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Polls a condition until it holds or the time runs out. Tests wait for the
// program, the display and the sound server only this way, never by sleeping
// a fixed time.

#include <chrono>
#include <thread>

template <class Predicate>
bool WaitFor(Predicate&& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}
