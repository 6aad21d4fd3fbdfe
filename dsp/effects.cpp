#include "dsp/effects.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "dsp/random.h"
#include "dsp/rounding.h"

namespace {

constexpr std::uint8_t Silence = 127;
constexpr std::size_t LastIndex = BlockSize - 1;

std::int32_t Limited(std::int32_t amount, TEffect effect) noexcept
{
    return std::clamp(amount, AmountRange(effect).Min, AmountRange(effect).Max);
}

std::uint8_t Saturated(std::int32_t value) noexcept
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Source index of each output sample when Pitch slows down: i * 0.75 rounded
// half to even, which stays within 0..1535.
constexpr std::array<std::uint16_t, BlockSize> SlowPitchSources = [] {
    std::array<std::uint16_t, BlockSize> sources{};
    for (std::int32_t i = 0; i < BlockSize; ++i)
        sources[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(RoundHalfEvenQuotient(3 * i, 4));
    return sources;
}();

void FastPitch(TSampleBlock block, const std::array<std::uint8_t, BlockSize>& copy, std::size_t step) noexcept
{
    std::size_t j = 0;
    for (std::uint8_t& sample : block) {
        sample = copy[j];
        j += step;
        if (j > LastIndex)
            j -= LastIndex; // each pass starts one place further on than the one before
    }
}

} // namespace

void Distortion(TSampleBlock block, std::int32_t amount) noexcept
{
    const auto bound = static_cast<std::uint32_t>(Limited(amount, TEffect::Distortion));
    for (std::size_t i = 1; i <= LastIndex; ++i) {
        const auto draw = static_cast<std::int32_t>(NextRandom(bound));
        std::int32_t sample = block[i];
        if (sample < 126)
            sample = std::max(sample - draw, 0);
        if (sample > 128)
            sample = std::min(sample + draw, 255);
        block[i] = static_cast<std::uint8_t>(sample);
    }
}

void Volume(TSampleBlock block, std::int32_t amount) noexcept
{
    const std::int32_t step = Limited(amount, TEffect::Volume);
    if (step == 0)
        return;
    for (std::size_t i = 1; i < LastIndex; ++i) {
        std::int32_t sample = block[i];
        if (sample > 128)
            sample = std::min(sample + step, 255);
        if (sample < 126)
            sample = std::max(sample - step, 0);
        block[i] = static_cast<std::uint8_t>(sample);
    }
}

void RobotDist(TSampleBlock block, std::int32_t amount) noexcept
{
    // Amount 0 would divide by zero; it leaves the block unchanged, as 1 does.
    const std::int32_t divisor = Limited(amount, TEffect::RobotDist);
    if (divisor <= 1)
        return;
    // Every sample is one of 256 values: work each result out once per call.
    std::array<std::uint8_t, 256> quantized{};
    for (std::int32_t value = 0; value < 256; ++value)
        quantized[static_cast<std::size_t>(value)] = Saturated(RoundHalfEvenQuotient(value, divisor) * divisor);
    for (std::size_t i = 1; i <= LastIndex; ++i)
        block[i] = quantized[block[i]];
}

void NoiseGate(TSampleBlock block, std::int32_t amount) noexcept
{
    const std::int32_t width = Limited(amount, TEffect::NoiseGate);
    for (std::size_t i = 1; i <= LastIndex; ++i) {
        const std::int32_t sample = block[i];
        if (sample > Silence - width && sample < Silence + width)
            block[i] = Silence;
    }
}

void Pitch(TSampleBlock block, std::int32_t amount) noexcept
{
    const std::int32_t k = RoundHalfEvenQuotient(Limited(amount, TEffect::Pitch), 10);
    if (k == 0)
        return;
    std::array<std::uint8_t, BlockSize> copy;
    std::copy(block.begin(), block.end(), copy.begin());
    if (k > 0) {
        FastPitch(block, copy, static_cast<std::size_t>(k));
        return;
    }
    for (std::size_t i = 0; i <= LastIndex; ++i)
        block[i] = copy[SlowPitchSources[i]];
}

void Bumpy(TSampleBlock block, std::int32_t amount) noexcept
{
    const auto last = static_cast<std::size_t>(Limited(amount, TEffect::Bumpy));
    std::fill(block.begin() + 1, block.begin() + static_cast<std::ptrdiff_t>(last) + 1, Silence);
}

void Bumpyback(TSampleBlock block, std::int32_t amount) noexcept
{
    const auto first = static_cast<std::size_t>(Limited(amount, TEffect::Bumpyback));
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(first), block.end(), Silence);
}
