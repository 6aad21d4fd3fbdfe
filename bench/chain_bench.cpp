// SPDX-License-Identifier: GPL-3.0-or-later
// Time per 2048-byte block (46,440 us of sound) for each effect alone at a
// typical amount, for the whole chain with all seven on, and for the plain
// reference formulation of both. Every iteration starts from a fresh copy of
// the same voice-like block, so the effects' tests see realistic samples;
// CopyOnly is that copy alone.

#include "dsp/chain.h"
#include "dsp/effects.h"
#include "dsp/random.h"
#include "dsp/reference_effects.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace {

using TBlockBytes = std::array<std::uint8_t, BlockSize>;

// Two tones and some noise around the zero level, peaks near +-90.
TBlockBytes VoiceLikeBlock() {
  std::mt19937 engine(7);
  std::normal_distribution<double> noise(0.0, 6.0);
  TBlockBytes block;
  for (int i = 0; i < BlockSize; ++i) {
    const double t = i / 44100.0;
    const double value = 128.0 + 55.0 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                         25.0 * std::sin(2 * std::numbers::pi * 1230.0 * t) + noise(engine);
    block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }
  return block;
}

const TBlockBytes Recorded = VoiceLikeBlock();

// Typical amounts: the sliders' start-up positions, with NoiseGate at 5 and
// Pitch at 20 (k = 2) and -20 (k < 0) so that each does real work.
constexpr TEffectSettings AllOn = [] {
  TEffectSettings settings;  // every amount at its start-up position
  for (const TEffectRow& effect : EffectTable) settings.*effect.On = true;
  settings.NoiseGateAmount = 5;
  settings.PitchAmount = 20;
  return settings;
}();

void PerBlock(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["us_per_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CopyOnly(benchmark::State& state) {
  for (auto _ : state) {
    TBlockBytes block = Recorded;
    benchmark::DoNotOptimize(block);
  }
  PerBlock(state);
}
BENCHMARK(CopyOnly);

template <void (*Effect)(TSampleBlock, std::int32_t) noexcept>
void Alone(benchmark::State& state) {
  const auto amount = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    TBlockBytes block = Recorded;
    Effect(block, amount);
    benchmark::DoNotOptimize(block);
  }
  PerBlock(state);
}
BENCHMARK(Alone<Distortion>)->Name("Distortion")->Arg(15);
BENCHMARK(Alone<Volume>)->Name("Volume")->Arg(50);
BENCHMARK(Alone<RobotDist>)->Name("RobotDist")->Arg(10);
BENCHMARK(Alone<NoiseGate>)->Name("NoiseGate")->Arg(5);
BENCHMARK(Alone<Pitch>)->Name("Pitch")->Arg(20)->Arg(-20);
BENCHMARK(Alone<Bumpy>)->Name("Bumpy")->Arg(1024);
BENCHMARK(Alone<Bumpyback>)->Name("Bumpyback")->Arg(1024);

void FullChain(benchmark::State& state) {
  for (auto _ : state) {
    TBlockBytes block = Recorded;
    benchmark::DoNotOptimize(ProcessBlock(block.data(), BlockSize, BlockSize, AllOn));
    benchmark::DoNotOptimize(block);
  }
  PerBlock(state);
}
BENCHMARK(FullChain);

template <Reference::TBlock (*Effect)(const Reference::TBlock&, int)>
void ReferenceAlone(benchmark::State& state) {
  const auto amount = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Effect(Recorded, amount));
  PerBlock(state);
}

void ReferenceDistortion(benchmark::State& state) {
  std::uint32_t seed = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(Reference::Distortion(Recorded, static_cast<int>(state.range(0)), seed));
  PerBlock(state);
}
BENCHMARK(ReferenceDistortion)->Name("Reference/Distortion")->Arg(15);
BENCHMARK(ReferenceAlone<Reference::Volume>)->Name("Reference/Volume")->Arg(50);
BENCHMARK(ReferenceAlone<Reference::RobotDist>)->Name("Reference/RobotDist")->Arg(10);
BENCHMARK(ReferenceAlone<Reference::NoiseGate>)->Name("Reference/NoiseGate")->Arg(5);
BENCHMARK(ReferenceAlone<Reference::Pitch>)->Name("Reference/Pitch")->Arg(20)->Arg(-20);
BENCHMARK(ReferenceAlone<Reference::Bumpy>)->Name("Reference/Bumpy")->Arg(1024);
BENCHMARK(ReferenceAlone<Reference::Bumpyback>)->Name("Reference/Bumpyback")->Arg(1024);

void ReferenceFullChain(benchmark::State& state) {
  std::uint32_t seed = 0;
  for (auto _ : state) {
    Reference::TBlock block = Reference::Distortion(Recorded, AllOn.DistortionAmount, seed);
    block = Reference::Volume(block, AllOn.VolumeAmount);
    block = Reference::RobotDist(block, AllOn.RobotDistAmount);
    block = Reference::NoiseGate(block, AllOn.NoiseGateAmount);
    block = Reference::Pitch(block, AllOn.PitchAmount);
    block = Reference::Bumpy(block, AllOn.BumpyAmount);
    block = Reference::Bumpyback(block, AllOn.BumpybackAmount);
    benchmark::DoNotOptimize(block);
  }
  PerBlock(state);
}
BENCHMARK(ReferenceFullChain)->Name("Reference/FullChain");

}  // namespace
