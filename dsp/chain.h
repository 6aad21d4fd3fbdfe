#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Bytes in one sample block: 2048 unsigned 8-bit mono samples at 44100 Hz,
// about 46.4 ms of sound. The effects' index bounds are fixed to this size.
inline constexpr std::int32_t BlockSize = 2048;

// One switch state and one amount per effect, in chain order. An amount is
// the position of that effect's slider (see EffectAmountRanges).
struct TEffectSettings {
  bool DistortionOn = false;
  std::int32_t DistortionAmount = 15;  // 0..127
  bool VolumeOn = false;
  std::int32_t VolumeAmount = 50;  // 0..50
  bool RobotDistOn = false;
  std::int32_t RobotDistAmount = 10;  // 0..50
  bool NoiseGateOn = false;
  std::int32_t NoiseGateAmount = 0;  // 0..10
  bool PitchOn = false;
  std::int32_t PitchAmount = 2;  // -40..40
  bool BumpyOn = false;
  std::int32_t BumpyAmount = 1024;  // 1..2047
  bool BumpybackOn = false;
  std::int32_t BumpybackAmount = 1024;  // 1..2047
};

// The effects in chain order, as indices into EffectAmountRanges.
enum class TEffect : std::uint8_t { Distortion, Volume, RobotDist, NoiseGate, Pitch, Bumpy, Bumpyback };

// One effect's slider: its name, range and position at start-up.
struct TEffectAmountRange {
  std::string_view Name;
  std::int32_t Min;
  std::int32_t Max;
  std::int32_t StartUp;
};

// The sliders of all seven effects in chain order; the renderer and the
// window share this table.
inline constexpr std::array<TEffectAmountRange, 7> EffectAmountRanges{{
    {"Distortion", 0, 127, 15},
    {"Volume", 0, 50, 50},
    {"RobotDist", 0, 50, 10},
    {"NoiseGate", 0, 10, 0},
    {"Pitch", -40, 40, 2},
    {"Bumpy", 1, 2047, 1024},
    {"Bumpyback", 1, 2047, 1024},
}};

constexpr const TEffectAmountRange& AmountRange(TEffect effect) noexcept {
  return EffectAmountRanges[static_cast<std::size_t>(effect)];
}

// Runs the switched-on effects in the order Distortion, Volume, RobotDist,
// NoiseGate, Pitch, Bumpy, Bumpyback on the block in place, and returns true.
// Returns false and leaves the block as it is when size differs from
// expectedSize, when expectedSize is not BlockSize (the effects only work on
// 2048 samples) or when data is null.
bool ProcessBlock(std::uint8_t* data, std::int32_t size, std::int32_t expectedSize,
                  const TEffectSettings& settings) noexcept;
