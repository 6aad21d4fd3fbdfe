// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The general heap the wave components take their buffers and queue entries
// from. Every obtain returns nullptr, and never throws, when the heap cannot
// supply the block.

#include "platform/api/mmsystem.h"

#include <cstddef>

char* ObtainBlock(std::size_t bytes) noexcept;
void GiveBackBlock(char* block) noexcept;
// A header with every field cleared.
WAVEHDR* ObtainHeader() noexcept;
void GiveBackHeader(WAVEHDR* header) noexcept;

// For tests that must make the heap run out: the next `successes` obtains
// work and every later one fails. A negative value lifts the limit.
void LimitWaveHeapForTest(int successes) noexcept;
