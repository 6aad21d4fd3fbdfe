// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The probe signal for latency measurements and how to read it back. The
// signal is a quiet triangle wave (so that a gap in the output shows as flat
// silence) with a loud click once per period. A recording of the probe sink's
// monitor holds the input on the left and the output on the right, on one
// clock, so the lag of each click is exact to the sample.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct ClickTrainShape {
  std::uint32_t periodSamples = 44100;  // one click per second at 44100 Hz
  std::uint32_t clickSamples = 8;       // click length
  std::uint8_t clickLevel = 228;        // 100 above the zero level 128
  std::uint8_t triangleAmplitude = 16;  // the background's swing around 128
};

// `clicks` periods of the train, 8-bit unsigned mono; each click sits in the
// middle of its period, so the start of a stream never cuts one short.
std::vector<std::uint8_t> MakeClickTrain(const ClickTrainShape& shape, std::uint32_t clicks);

struct ClickLags {
  std::vector<std::uint32_t> lagsSamples;  // one per click that came through, in order
  std::uint32_t clicksSent = 0;            // clicks found on the input side
  // Runs of silence (or of a server's zero fill) inside the output: the
  // sample (per channel) where each begins.
  std::vector<std::size_t> dropoutsAt;
  std::size_t dropouts() const { return dropoutsAt.size(); }
};

// Reads a stereo recording (left: input, right: output, interleaved 8-bit
// unsigned). A click counts as come through when the output shows one less
// than a period after the input did.
ClickLags MeasureClickLags(std::span<const std::uint8_t> stereo, const ClickTrainShape& shape);

// Where the first click starts on the input side (left) of a stereo probe
// recording, as an index into the recording; its size when there is none.
std::size_t FirstInputClick(std::span<const std::uint8_t> stereo, const ClickTrainShape& shape);

struct LagSummary {
  double medianMs, minMs, maxMs;
};
// nullopt when no click came through.
std::optional<LagSummary> Summarize(const std::vector<std::uint32_t>& lagsSamples, std::uint32_t rate);
