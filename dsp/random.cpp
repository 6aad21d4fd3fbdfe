#include "dsp/random.h"

std::uint32_t RandomSeed = 0;

std::uint32_t NextRandom(std::uint32_t n) noexcept
{
    constexpr std::uint32_t multiplier = 0x08088405; // 134775813
    RandomSeed = RandomSeed * multiplier + 1;        // unsigned: wraps modulo 2^32
    return static_cast<std::uint32_t>((std::uint64_t{n} * RandomSeed) >> 32);
}
