// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_heap.h"

#include <atomic>
#include <new>

namespace {

std::atomic<int> obtainsLeft{-1};  // -1: no limit

// Uses up one permitted obtain, if a limit is set: with a limit of 2, the third call returns
// false.
bool heapAllows() noexcept {
  int left = obtainsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    // A failed exchange reloads left, so the loop decides again on the current value and
    // concurrent callers can't push the count below 0.
    if (obtainsLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

}  // namespace

char* ObtainBlock(std::size_t bytes) noexcept {
  if (!heapAllows()) return nullptr;
  return new (std::nothrow) char[bytes];
}

void GiveBackBlock(char* block) noexcept { delete[] block; }

WAVEHDR* ObtainHeader() noexcept {
  if (!heapAllows()) return nullptr;
  return new (std::nothrow) WAVEHDR{};
}

void GiveBackHeader(WAVEHDR* header) noexcept { delete header; }

void LimitWaveHeapForTest(int successes) noexcept { obtainsLeft.store(successes < 0 ? -1 : successes); }
