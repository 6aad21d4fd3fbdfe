// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/known_signal.h"

#include "tests/support/chain_output_match.h"

#include <random>

// Makes a repeatable run of pseudo-random samples without the value kSinkSilence, and can put a
// stretch of that value before it. A silent sample is thrown away and another drawn, so the result
// still has exactly `samples` bytes.
std::vector<std::uint8_t> KnownSignal(std::size_t samples, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> signal;
  signal.reserve(samples);
  while (signal.size() < samples) {
    // The engine's output is fixed by the standard; distributions are not.
    const auto sample = static_cast<std::uint8_t>(generator() >> 24);
    if (sample != kSinkSilence) signal.push_back(sample);
  }
  return signal;
}

std::vector<std::uint8_t> WithLeadIn(const std::vector<std::uint8_t>& signal, std::size_t leadIn) {
  std::vector<std::uint8_t> fed(leadIn, kSinkSilence);
  fed.insert(fed.end(), signal.begin(), signal.end());
  return fed;
}
