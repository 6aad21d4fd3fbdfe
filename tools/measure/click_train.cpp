// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/click_train.h"

#include <algorithm>
#include <iterator>

namespace {

// Far above the background's swing and far below the click's height. Only
// upward: a click goes up, while a server may fill what it did not get with
// zero bytes (the lowest 8-bit value), which must not hide the next click.
constexpr int kThreshold = 64;
// Samples of one fill value in a row that count as a dropout; the triangle
// wave never rests at 128 for more than one sample and never reaches 0.
constexpr std::size_t kDropoutRun = 64;
// What a server plays where it got nothing: silence (128), or zero bytes.
constexpr std::uint8_t kFills[] = {128, 0};

bool Loud(std::uint8_t sample) { return int(sample) - 128 >= kThreshold; }
bool Fill(std::uint8_t sample) { return std::find(std::begin(kFills), std::end(kFills), sample) != std::end(kFills); }

// Start of each click: a loud sample after at least half a period of quiet.
std::vector<std::size_t> Onsets(const std::vector<std::uint8_t>& channel, std::uint32_t quietBefore) {
  std::vector<std::size_t> onsets;
  std::size_t quiet = quietBefore;  // the recording's start counts as quiet
  for (std::size_t i = 0; i < channel.size(); ++i) {
    if (!Loud(channel[i])) {
      ++quiet;
      continue;
    }
    if (quiet >= quietBefore) onsets.push_back(i);
    quiet = 0;
  }
  return onsets;
}

// Where each run of one fill value begins.
std::vector<std::size_t> FillRuns(const std::vector<std::uint8_t>& channel, std::size_t from, std::size_t to) {
  std::vector<std::size_t> runs;
  std::size_t run = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (!Fill(channel[i])) run = 0;
    else run = run > 0 && channel[i] == channel[i - 1] ? run + 1 : 1;
    if (run == kDropoutRun) runs.push_back(i + 1 - kDropoutRun);
  }
  return runs;
}

}  // namespace

std::vector<std::uint8_t> MakeClickTrain(const ClickTrainShape& shape, std::uint32_t clicks) {
  std::vector<std::uint8_t> train(static_cast<std::size_t>(shape.periodSamples) * clicks);
  const int a = shape.triangleAmplitude;
  for (std::size_t i = 0; i < train.size(); ++i) {
    // Period 4a: up from 128-a to 128+a and back, one step per sample.
    const int phase = static_cast<int>(i % (std::size_t{4} * a));
    const int level = phase < 2 * a ? phase - a : 3 * a - phase;
    train[i] = static_cast<std::uint8_t>(128 + level);
  }
  for (std::uint32_t c = 0; c < clicks; ++c)
    std::fill_n(train.begin() + static_cast<std::ptrdiff_t>(c) * shape.periodSamples + shape.periodSamples / 2,
                shape.clickSamples, shape.clickLevel);
  return train;
}

ClickLags MeasureClickLags(std::span<const std::uint8_t> stereo, const ClickTrainShape& shape) {
  std::vector<std::uint8_t> in, out;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    in.push_back(stereo[i]);
    out.push_back(stereo[i + 1]);
  }
  const std::uint32_t quiet = shape.periodSamples / 2;
  const std::vector<std::size_t> sent = Onsets(in, quiet);
  const std::vector<std::size_t> heard = Onsets(out, quiet);
  ClickLags result;
  result.clicksSent = static_cast<std::uint32_t>(sent.size());
  for (const std::size_t t : sent) {
    const auto it = std::lower_bound(heard.begin(), heard.end(), t);
    if (it != heard.end() && *it - t < shape.periodSamples)
      result.lagsSamples.push_back(static_cast<std::uint32_t>(*it - t));
  }
  if (!heard.empty()) result.dropoutsAt = FillRuns(out, heard.front(), heard.back());
  return result;
}

std::size_t FirstInputClick(std::span<const std::uint8_t> stereo, const ClickTrainShape& shape) {
  std::size_t at = 0;
  while (at < stereo.size() && stereo[at] < shape.clickLevel) at += 2;
  return std::min(at, stereo.size());
}

std::optional<LagSummary> Summarize(const std::vector<std::uint32_t>& lagsSamples, std::uint32_t rate) {
  if (lagsSamples.empty()) return std::nullopt;
  std::vector<std::uint32_t> sorted = lagsSamples;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
  const double ms = 1000.0 / rate;
  return LagSummary{median * ms, sorted.front() * ms, sorted.back() * ms};
}
