// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/effects.h"

#include "dsp/effect_table.h"
#include "dsp/random.h"
#include "dsp/rounding.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr std::uint8_t Silence = 127;
constexpr std::size_t LastIndex = BlockSize - 1;

std::int32_t Limited(std::int32_t amount, TEffect effect) noexcept {
  return std::clamp(amount, EffectRow(effect).Min, EffectRow(effect).Max);
}

std::uint8_t Saturated(std::int32_t value) noexcept { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Byte arithmetic that stops at 255 and 0, written so that the compiler can
// use the processor's saturating byte instructions on whole vectors.
std::uint8_t SaturatedAdd(std::uint8_t a, std::uint8_t b) noexcept {
  const auto sum = static_cast<std::uint8_t>(a + b);
  return sum < a ? std::uint8_t{255} : sum;
}

std::uint8_t SaturatedSubtract(std::uint8_t a, std::uint8_t b) noexcept {
  const auto difference = static_cast<std::uint8_t>(a - b);
  return difference > a ? std::uint8_t{0} : difference;
}

// Source index of each output sample when Pitch slows down: i * 0.75 rounded
// half to even, which stays within 0..1535.
constexpr std::array<std::uint16_t, BlockSize> SlowPitchSources = [] {
  std::array<std::uint16_t, BlockSize> sources{};
  for (std::int32_t i = 0; i < BlockSize; ++i)
    sources[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(RoundHalfEvenQuotient(std::int64_t{3} * i, 4));
  return sources;
}();

constexpr std::size_t DrawsPerBlock = LastIndex;  // one for each of samples 1..2047
constexpr std::size_t DrawLanes = 8;

// draws[i] is the draw for sample i, 1..2047; the last group of lanes runs
// one draw past the end, which is not used.
constexpr std::size_t DrawGroups = (DrawsPerBlock + DrawLanes - 1) / DrawLanes;
using TDraws = std::array<std::uint8_t, 1 + DrawGroups * DrawLanes>;

// The next DrawsPerBlock draws NextRandom(bound) would give, with RandomSeed
// moved on past them. Eight interleaved lanes, each jumping eight steps at a
// time, give the same seeds as one step after another but without a chain
// of 2047 dependent multiplications.
TDraws NextDraws(std::uint32_t bound) noexcept {
  constexpr TRandomJump stride = RandomJump(DrawLanes);
  constexpr TRandomJump wholeBlock = RandomJump(DrawsPerBlock);
  std::array<std::uint32_t, DrawLanes> seeds;  // the seeds after steps 1 to 8
  std::uint32_t seed = RandomSeed;
  for (std::uint32_t& laneSeed : seeds) laneSeed = seed = RandomJump(1)(seed);
  TDraws draws;
  draws[0] = 0;
  for (std::size_t first = 1; first <= DrawsPerBlock; first += DrawLanes)
    for (std::size_t lane = 0; lane < DrawLanes; ++lane) {
      // bound is at most 127, so the draw fits a byte.
      draws[first + lane] = static_cast<std::uint8_t>((std::uint64_t{bound} * seeds[lane]) >> 32);
      seeds[lane] = stride(seeds[lane]);
    }
  RandomSeed = wholeBlock(RandomSeed);
  return draws;
}

// Reads the copy pass after pass in steps of `step`: each pass starts where
// the one before would have gone on, less 2047, so for steps 1 to 4 every
// sample of the copy is used exactly once.
void ReadInPasses(TSampleBlock block, const std::array<std::uint8_t, BlockSize>& copy, std::size_t step) noexcept {
  std::size_t out = 0;
  std::size_t start = 0;
  while (out < block.size()) {
    // Outputs this pass can give: start, start + step, ... up to 2047.
    const std::size_t count = std::min((LastIndex - start) / step + 1, block.size() - out);
    for (std::size_t n = 0; n < count; ++n) block[out + n] = copy[start + n * step];
    out += count;
    start = start + count * step - LastIndex;
  }
}

}  // namespace

void Distortion(TSampleBlock block, std::int32_t amount) noexcept {
  const auto bound = static_cast<std::uint32_t>(Limited(amount, TEffect::Distortion));
  const TDraws draws = NextDraws(bound);
  for (std::size_t i = 1; i <= LastIndex; ++i) {
    const std::uint8_t sample = block[i];
    const std::uint8_t lowered = SaturatedSubtract(sample, draws[i]);
    const std::uint8_t raised = SaturatedAdd(sample, draws[i]);
    // Below 126 lowered; above 128 raised (a lowered sample is at most 125).
    block[i] = sample < 126 ? lowered : sample > 128 ? raised : sample;
  }
}

void Volume(TSampleBlock block, std::int32_t amount) noexcept {
  const auto step = static_cast<std::uint8_t>(Limited(amount, TEffect::Volume));
  for (std::size_t i = 1; i < LastIndex; ++i) {
    // Above 128 raised, and then, testing the value as it now stands,
    // below 126 lowered. Both are worked out so that the loop has no branch.
    const std::uint8_t sample = block[i];
    const std::uint8_t raised = SaturatedAdd(sample, step);
    const std::uint8_t lowered = SaturatedSubtract(sample, step);
    block[i] = sample > 128 ? raised : sample < 126 ? lowered : sample;
  }
}

void RobotDist(TSampleBlock block, std::int32_t amount) noexcept {
  // Amount 0 would divide by zero; it leaves the block unchanged, as 1 does.
  const std::int32_t divisor = Limited(amount, TEffect::RobotDist);
  if (divisor <= 1) return;
  // Every sample is one of 256 values: work each result out once per call.
  std::array<std::uint8_t, 256> quantized{};
  for (std::int32_t value = 0; value < 256; ++value)
    quantized[static_cast<std::size_t>(value)] =
        Saturated(static_cast<std::int32_t>(RoundHalfEvenQuotient(value, divisor) * divisor));
  for (std::size_t i = 1; i <= LastIndex; ++i) block[i] = quantized[block[i]];
}

void NoiseGate(TSampleBlock block, std::int32_t amount) noexcept {
  const auto width = static_cast<std::uint8_t>(Limited(amount, TEffect::NoiseGate));
  const auto above = static_cast<std::uint8_t>(Silence - width);  // gated samples lie strictly between
  const auto below = static_cast<std::uint8_t>(Silence + width);
  for (std::size_t i = 1; i <= LastIndex; ++i) {
    const std::uint8_t sample = block[i];
    block[i] = sample > above && sample < below ? Silence : sample;
  }
}

void Pitch(TSampleBlock block, std::int32_t amount) noexcept {
  const auto k = static_cast<std::int32_t>(RoundHalfEvenQuotient(Limited(amount, TEffect::Pitch), 10));
  if (k == 0) return;
  std::array<std::uint8_t, BlockSize> copy;
  std::copy(block.begin(), block.end(), copy.begin());
  if (k > 0) {
    ReadInPasses(block, copy, static_cast<std::size_t>(k));
    return;
  }
  for (std::size_t i = 0; i <= LastIndex; ++i) block[i] = copy[SlowPitchSources[i]];
}

void Bumpy(TSampleBlock block, std::int32_t amount) noexcept {
  const auto last = static_cast<std::size_t>(Limited(amount, TEffect::Bumpy));
  std::fill(block.begin() + 1, block.begin() + static_cast<std::ptrdiff_t>(last) + 1, Silence);
}

void Bumpyback(TSampleBlock block, std::int32_t amount) noexcept {
  const auto first = static_cast<std::size_t>(Limited(amount, TEffect::Bumpyback));
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(first), block.end(), Silence);
}
