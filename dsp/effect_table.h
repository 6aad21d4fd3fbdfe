// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/effects.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The effects in chain order, as indices into EffectTable.
enum class TEffect : std::uint8_t { Distortion, Volume, RobotDist, NoiseGate, Pitch, Bumpy, Bumpyback };

// An effect's slider position at start-up (EffectTable's StartUp).
constexpr std::int32_t StartUpAmount(TEffect effect) noexcept;

// One switch state and one amount per effect, in chain order. An amount is
// the position of that effect's slider, within the range EffectTable gives.
// A default TEffectSettings is the window's at start-up: every effect off,
// every amount at its slider's start-up position.
struct TEffectSettings {
  bool DistortionOn = false;
  std::int32_t DistortionAmount = StartUpAmount(TEffect::Distortion);
  bool VolumeOn = false;
  std::int32_t VolumeAmount = StartUpAmount(TEffect::Volume);
  bool RobotDistOn = false;
  std::int32_t RobotDistAmount = StartUpAmount(TEffect::RobotDist);
  bool NoiseGateOn = false;
  std::int32_t NoiseGateAmount = StartUpAmount(TEffect::NoiseGate);
  bool PitchOn = false;
  std::int32_t PitchAmount = StartUpAmount(TEffect::Pitch);
  bool BumpyOn = false;
  std::int32_t BumpyAmount = StartUpAmount(TEffect::Bumpy);
  bool BumpybackOn = false;
  std::int32_t BumpybackAmount = StartUpAmount(TEffect::Bumpyback);
};

// One effect: its name, where its switch and amount live in TEffectSettings,
// the function that runs it, and its slider's range and start-up position.
struct TEffectRow {
  std::string_view Name;
  bool TEffectSettings::*On;
  std::int32_t TEffectSettings::*Amount;
  void (*Run)(TSampleBlock block, std::int32_t amount) noexcept;
  std::int32_t Min;
  std::int32_t Max;
  std::int32_t StartUp;
};

// The seven effects in chain order. The chain, the window's switches and
// sliders and the renderer's options are all read from this table.
inline constexpr std::array<TEffectRow, 7> EffectTable{{
    {"Distortion", &TEffectSettings::DistortionOn, &TEffectSettings::DistortionAmount, Distortion, 0, 127, 15},
    {"Volume", &TEffectSettings::VolumeOn, &TEffectSettings::VolumeAmount, Volume, 0, 50, 50},
    {"RobotDist", &TEffectSettings::RobotDistOn, &TEffectSettings::RobotDistAmount, RobotDist, 0, 50, 10},
    {"NoiseGate", &TEffectSettings::NoiseGateOn, &TEffectSettings::NoiseGateAmount, NoiseGate, 0, 10, 0},
    {"Pitch", &TEffectSettings::PitchOn, &TEffectSettings::PitchAmount, Pitch, -40, 40, 2},
    {"Bumpy", &TEffectSettings::BumpyOn, &TEffectSettings::BumpyAmount, Bumpy, 1, 2047, 1024},
    {"Bumpyback", &TEffectSettings::BumpybackOn, &TEffectSettings::BumpybackAmount, Bumpyback, 1, 2047, 1024},
}};

constexpr const TEffectRow& EffectRow(TEffect effect) noexcept { return EffectTable[static_cast<std::size_t>(effect)]; }

constexpr std::int32_t StartUpAmount(TEffect effect) noexcept { return EffectRow(effect).StartUp; }
