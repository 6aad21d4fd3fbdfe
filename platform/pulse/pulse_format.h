// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a device's wave format and buffering map onto the sound server's terms.

#include "platform/api/mmsystem.h"

#include <cstdint>
#include <optional>

// The server's sample layout for a format we serve: PCM with 8 bits
// (unsigned) or 16 bits (signed, little-endian) per sample, at a channel
// count and rate the server accepts. nullopt for any other format.
struct PulseSampleFormat {
  bool signed16;  // false: unsigned 8-bit
  std::uint8_t channels;
  std::uint32_t rate;  // samples per second
  std::uint32_t frameBytes() const { return channels * (signed16 ? 2u : 1u); }
  // The byte count of the given time, whole frames, at least one frame.
  std::uint32_t bytesFor(std::uint32_t microseconds) const;
};

std::optional<PulseSampleFormat> ToPulseFormat(const WAVEFORMATEX& format);
