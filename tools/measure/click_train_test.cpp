// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/click_train.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr ClickTrainShape kShape{};  // 1 s period at 44100 Hz
constexpr std::uint32_t kClicks = 5;

// A probe recording: the train on the left, and on the right the train that
// came out `lags[c]` samples after click c (silence before the first).
std::vector<std::uint8_t> Recording(const std::vector<std::uint32_t>& lags) {
  const std::vector<std::uint8_t> train = MakeClickTrain(kShape, kClicks);
  std::vector<std::uint8_t> right(train.size(), 128);
  for (std::uint32_t c = 0; c < kClicks; ++c) {
    const std::size_t from = std::size_t{c} * kShape.periodSamples;
    for (std::size_t i = from; i < from + kShape.periodSamples; ++i)
      if (i + lags[c] < right.size()) right[i + lags[c]] = train[i];
  }
  std::vector<std::uint8_t> stereo;
  for (std::size_t i = 0; i < train.size(); ++i) {
    stereo.push_back(train[i]);
    stereo.push_back(right[i]);
  }
  return stereo;
}

// The output replaced by `fill` there: silence, or the zero bytes a server
// plays for an 8-bit stream that gave it nothing.
void Flatten(std::vector<std::uint8_t>& stereo, std::size_t fromSample, std::size_t samples, std::uint8_t fill = 128) {
  for (std::size_t i = fromSample; i < fromSample + samples; ++i) stereo[2 * i + 1] = fill;
}

TEST(ClickTrain, HasOneClickPerPeriodOverAQuietTriangle) {
  const std::vector<std::uint8_t> train = MakeClickTrain(kShape, 2);
  ASSERT_EQ(train.size(), 2u * kShape.periodSamples);
  for (std::size_t i = 0; i < train.size(); ++i) {
    const std::size_t intoPeriod = i % kShape.periodSamples;
    const bool inClick =
        intoPeriod >= kShape.periodSamples / 2 && intoPeriod < kShape.periodSamples / 2 + kShape.clickSamples;
    if (inClick) {
      EXPECT_EQ(train[i], kShape.clickLevel) << i;
    } else {
      EXPECT_LE(std::abs(int(train[i]) - 128), kShape.triangleAmplitude) << i;
      // Never two samples in a row at the zero level, so silence stands out.
      EXPECT_FALSE(train[i] == 128 && train[i - 1] == 128) << i;
    }
  }
}

TEST(ClickTrain, MeasuresTheLagOfEveryClickThatCameThrough) {
  struct Row {
    const char* what;
    std::vector<std::uint32_t> lags;
    std::vector<std::uint32_t> expected;
    std::size_t dropouts;
  };
  const Row rows[] = {
      {"one sample", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0},
      {"one block of 2048", {2048, 2048, 2048, 2048, 2048}, {2048, 2048, 2048, 2048, 2048}, 0},
      // Each rise of the lag leaves the output silent for a while: a dropout.
      {"varying", {2100, 2300, 2000, 2200, 2400}, {2100, 2300, 2000, 2200, 2400}, 3},
      // The last click's copy would land after the recording's end.
      {"almost a period", {44000, 44000, 44000, 44000, 44000}, {44000, 44000, 44000, 44000}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ClickLags got = MeasureClickLags(Recording(row.lags), kShape);
    EXPECT_EQ(got.clicksSent, kClicks);
    EXPECT_EQ(got.lagsSamples, row.expected);
    EXPECT_EQ(got.dropouts(), row.dropouts);
  }
}

TEST(ClickTrain, LeavesOutAClickThatNeverCameThrough) {
  std::vector<std::uint8_t> stereo = Recording({2048, 2048, 2048, 2048, 2048});
  Flatten(stereo, 2 * kShape.periodSamples + kShape.periodSamples / 2 + 2048,
          kShape.clickSamples);  // the third click's copy
  const ClickLags got = MeasureClickLags(stereo, kShape);
  EXPECT_EQ(got.clicksSent, kClicks);
  EXPECT_EQ(got.lagsSamples, (std::vector<std::uint32_t>{2048, 2048, 2048, 2048}));
}

TEST(ClickTrain, CountsRunsOfSilenceInsideTheOutputAsDropoutsAndSaysWhere) {
  struct Row {
    std::size_t samples;
    std::uint8_t fill;
    std::size_t dropouts;
  };
  const std::size_t at = kShape.periodSamples + 5000;
  for (const Row row : {Row{30, 128, 0}, Row{63, 128, 0}, Row{64, 128, 1}, Row{2048, 128, 1}, Row{63, 0, 0},
                        Row{64, 0, 1}, Row{2048, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << row.samples << " of " << int(row.fill));
    std::vector<std::uint8_t> stereo = Recording({100, 100, 100, 100, 100});
    Flatten(stereo, at, row.samples, row.fill);
    const ClickLags got = MeasureClickLags(stereo, kShape);
    EXPECT_EQ(got.dropouts(), row.dropouts);
    EXPECT_EQ(got.dropoutsAt, std::vector<std::size_t>(row.dropouts, at));
    EXPECT_EQ(got.lagsSamples.size(), kClicks) << "a fill must not hide the clicks after it";
  }
  // Silence and zero fill right after each other are two runs, not one.
  {
    std::vector<std::uint8_t> stereo = Recording({100, 100, 100, 100, 100});
    Flatten(stereo, at, 40, 128);
    Flatten(stereo, at + 40, 40, 0);
    EXPECT_EQ(MeasureClickLags(stereo, kShape).dropouts(), 0u);
  }
  // Silence before the first click came out is the start, not a dropout.
  EXPECT_EQ(MeasureClickLags(Recording({30000, 30000, 30000, 30000, 30000}), kShape).dropouts(), 0u);
}

TEST(ClickTrain, SummaryGivesMedianMinimumAndMaximumInMilliseconds) {
  struct Row {
    std::vector<std::uint32_t> lags;
    double median, min, max;
  };
  const Row rows[] = {
      {{441}, 10, 10, 10},
      {{882, 441, 4410}, 20, 10, 100},
      {{441, 882, 1323, 4410}, 25, 10, 100},
  };
  for (const Row& row : rows) {
    const std::optional<LagSummary> s = Summarize(row.lags, 44100);
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->medianMs, row.median);
    EXPECT_DOUBLE_EQ(s->minMs, row.min);
    EXPECT_DOUBLE_EQ(s->maxMs, row.max);
  }
  EXPECT_FALSE(Summarize({}, 44100).has_value());
}

}  // namespace
