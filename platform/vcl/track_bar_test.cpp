// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/track_bar.h"

#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the slider's starting values, its clamping and its keys, with a fresh bar for each case.
// The tables give a start and the expected position, so a new case is one more row. Key tests send
// real key events instead of calling setters.
TEST(TrackBarTest, StartsHorizontalWithoutTicksFrom0To10At0) {
  TTrackBar bar;
  EXPECT_EQ(bar.orientation(), Qt::Horizontal);
  EXPECT_EQ(bar.tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.LineSize(), 1);
  EXPECT_EQ(bar.PageSize(), 2);
}

TEST(TrackBarTest, PositionIsClampedIntoTheRange) {
  struct Case {
    int min, max, set, expected;
  };
  const std::vector<Case> cases = {
      {-40, 40, 2, 2},       {-40, 40, -41, -40}, {-40, 40, 41, 40},  {1, 2047, 0, 1},
      {1, 2047, 2048, 2047}, {0, 10, 11, 10},     {0, 127, -1000, 0}, {0, 50, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " set " << c.set);
    TTrackBar bar;
    // The range has to come first: in the starting range of 0 to 10, a position of 41 would be cut
    // to 10 instead of 40.
    bar.SetRange(c.min, c.max);
    bar.SetPosition(c.set);
    EXPECT_EQ(bar.Position(), c.expected);
  }
}

TEST(TrackBarTest, NewRangeClampsThePosition) {
  TTrackBar bar;
  bar.SetRange(0, 2047);
  bar.SetPosition(1024);
  // Lowering the maximum pulls the position from 1024 down to 50.
  bar.SetMax(50);
  EXPECT_EQ(bar.Position(), 50);
  // 60 is above the maximum of 50, so the maximum follows and the range shrinks to the single
  // value 60.
  bar.SetMin(60);
  EXPECT_EQ(bar.Max(), 60);
  EXPECT_EQ(bar.Position(), 60);
}

TEST(TrackBarTest, ArrowsMoveByOneAndPageKeysByTwoWithinTheRange) {
  struct Case {
    const char* name;
    Qt::Key key;
    int start, expected;
  };
  // Range -40..40, as the Pitch slider.
  const std::vector<Case> cases = {
      {"right", Qt::Key_Right, 2, 3},
      {"left", Qt::Key_Left, 2, 1},
      {"up", Qt::Key_Up, 2, 3},
      {"down", Qt::Key_Down, 2, 1},
      {"page up", Qt::Key_PageUp, 2, 4},
      {"page down", Qt::Key_PageDown, 2, 0},
      {"right at max", Qt::Key_Right, 40, 40},
      {"left at min", Qt::Key_Left, -40, -40},
      {"page up near max", Qt::Key_PageUp, 39, 40},
      {"page down near min", Qt::Key_PageDown, -39, -40},
      {"home", Qt::Key_Home, 2, -40},
      {"end", Qt::Key_End, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTrackBar bar;
    bar.SetRange(-40, 40);
    bar.SetPosition(c.start);
    QTest::keyClick(&bar, c.key);
    // Steps past an end stop there: page up from 39 would give 41 and ends at 40.
    EXPECT_EQ(bar.Position(), c.expected);
  }
}

}  // namespace
