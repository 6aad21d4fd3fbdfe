// SPDX-License-Identifier: GPL-3.0-or-later
// State-machine fuzzing of TEnhWaveIn and TEnhWaveOut on scripted devices:
// many random sequences of the model in enhwave_fuzz_model.h, each checking
// the components' promises after every step.
//
// QUARVEL_FUZZ_SEED=<n> runs other sequences, QUARVEL_FUZZ_SEQUENCE=<i> only
// sequence i of them; a failure names both.

#include "wave/fuzz/enhwave_fuzz_model.h"
#include "wave/wave_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr int kSequences = 10000;
constexpr std::uint64_t kDefaultSeed = 0x5EED0006;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

#if defined(__SANITIZE_ADDRESS__)
void NameSequenceOnDeath() { std::fprintf(stderr, "enhwave fuzz died in %s\n", fuzz::RunningSequence()); }
#endif

TEST(EnhWaveFuzz, RandomSequencesKeepEveryPromise) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(NameSequenceOnDeath);
#endif
  const std::uint64_t seed = EnvNumber("QUARVEL_FUZZ_SEED", kDefaultSeed);
  const char* only = std::getenv("QUARVEL_FUZZ_SEQUENCE");
  const std::uint64_t firstSequence = only != nullptr ? EnvNumber("QUARVEL_FUZZ_SEQUENCE", 0) : 0;
  const std::uint64_t sequences = only != nullptr ? 1 : kSequences;
  fuzz::Counts counts;
  for (std::uint64_t i = firstSequence; i < firstSequence + sequences; ++i) {
    if (!fuzz::RunSequence(seed, i, counts)) break;
  }
  LimitWaveHeapForTest(-1);
  std::printf(
      "enhwave fuzz: seed %llu, %ld sequences, %ld steps, %ld device reports handed on, %ld blocks to "
      "OnData, %ld blocks played, %ld platform calls made to fail\n",
      static_cast<unsigned long long>(seed), counts.sequences, counts.steps, counts.letters, counts.blocks,
      counts.plays, counts.failures);
}

}  // namespace
