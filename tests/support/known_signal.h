// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The known signal that end-to-end tests feed into the program's input:
// pseudo-random 8-bit samples over the whole range but for 128, so that no
// effect used in the tests turns a sample into the sink's silence and every
// block can be told apart from a gap.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kSampleRate = 44100;

// `samples` bytes from a fixed sequence (std::mt19937 seeded with `seed`).
std::vector<std::uint8_t> KnownSignal(std::size_t samples, std::uint32_t seed);

// What is played into the input: `leadIn` samples of silence (so that the
// stream has settled before the signal starts), then the signal.
std::vector<std::uint8_t> WithLeadIn(const std::vector<std::uint8_t>& signal, std::size_t leadIn);
