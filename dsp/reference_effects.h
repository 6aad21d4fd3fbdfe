// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The straightforward reference formulation of the seven effects and the
// noise generator: out of place, in double arithmetic with std::nearbyint
// (round half to even), one loop per rule as the behaviour is described.
// It is slow on purpose and exists only so that the tests can check the
// real effects against it over random blocks and every amount, and the
// benchmark can show what the real ones gain. Amounts must lie in range.

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace Reference {

using TBlock = std::array<std::uint8_t, 2048>;

inline std::uint8_t Saturate(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// nearbyint in the round-to-nearest mode: an exact half goes to even.
inline double RoundHalfEven(double value) {
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(previous);
  return rounded;
}

// The generator with its state passed in; 2^32 = 4294967296.
inline std::uint32_t Draw(std::uint32_t n, std::uint32_t& seed) {
  seed = static_cast<std::uint32_t>((std::uint64_t{seed} * 134775813u + 1u) % 4294967296u);
  return static_cast<std::uint32_t>(std::floor(double(n) * double(seed) / 4294967296.0));
}

inline TBlock Distortion(const TBlock& in, int amount, std::uint32_t& seed) {
  TBlock out = in;
  for (int i = 1; i <= 2047; ++i) {
    const double a = Draw(static_cast<std::uint32_t>(amount), seed);
    double sample = in[i];
    if (sample < 126) sample = std::max(sample - a, 0.0);
    if (sample > 128) sample = std::min(sample + a, 255.0);
    out[i] = Saturate(sample);
  }
  return out;
}

inline TBlock Volume(const TBlock& in, int amount) {
  TBlock out = in;
  for (int i = 1; i <= 2046; ++i) {
    double sample = in[i];
    if (amount > 0 && sample > 128) sample = sample + amount;
    sample = std::min(sample, 255.0);
    if (amount > 0 && sample < 126) sample = sample - amount;
    out[i] = Saturate(sample);
  }
  return out;
}

inline TBlock RobotDist(const TBlock& in, int amount) {
  if (amount == 0) return in;  // as at amount 1
  TBlock out = in;
  for (int i = 1; i <= 2047; ++i) out[i] = Saturate(RoundHalfEven(double(in[i]) / amount) * amount);
  return out;
}

inline TBlock NoiseGate(const TBlock& in, int amount) {
  TBlock out = in;
  for (int i = 1; i <= 2047; ++i)
    if (in[i] > 127 - amount && in[i] < 127 + amount) out[i] = 127;
  return out;
}

inline TBlock Pitch(const TBlock& in, int amount) {
  const int k = static_cast<int>(RoundHalfEven(amount / 10.0));
  TBlock out = in;
  if (k > 0) {
    // Step through the input by k; past the end, go back by 2047.
    int j = 0;
    for (int i = 0; i <= 2047; ++i) {
      out[i] = in[j];
      j = j + k;
      if (j > 2047) j = j - 2047;
    }
  } else if (k < 0) {
    for (int i = 0; i <= 2047; ++i) out[i] = in[static_cast<int>(std::clamp(RoundHalfEven(i * 0.75), 0.0, 2047.0))];
  }
  return out;
}

inline TBlock Bumpy(const TBlock& in, int amount) {
  TBlock out = in;
  for (int i = 1; i <= amount; ++i) out[i] = 127;
  return out;
}

inline TBlock Bumpyback(const TBlock& in, int amount) {
  TBlock out = in;
  for (int i = 2047; i >= amount; --i) out[i] = 127;
  return out;
}

}  // namespace Reference
