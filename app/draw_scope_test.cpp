// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/draw_scope.h"

#include "app/unit1.h"
#include "app/window_layout.h"
#include "platform/vcl/testing/drawing_test_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// With 209 columns the division by the width is rarely exact, and with 89 rows the middle row is
// 89 / 2 = 44, leaving 44 rows on either side of it.
constexpr int kWidth = 209;
constexpr int kHeight = 89;
constexpr int kBlock = 2048;

// The sample that column x reads: floor(x * size / width).
std::int64_t Visited(int x, std::int64_t size) { return x * size / kWidth; }

std::vector<std::uint8_t> Block(std::uint8_t sample, std::size_t size = kBlock) {
  // Braces would make a two-element list.
  return std::vector<std::uint8_t>(size, sample);  // NOLINT(modernize-return-braced-init-list)
}

// A block whose visited samples add up to the level sum `level`: full-scale
// samples (adding 128 each), one sample for the rest, all others below 128.
std::vector<std::uint8_t> BlockWithLevel(int level) {
  // Sample 0 adds nothing to the level, so the filler cannot disturb the sum.
  std::vector<std::uint8_t> block = Block(0);
  // The visited indices differ from column to column because 2048 samples are spread over 209
  // columns, so no entry is overwritten. `level` may be at most 209 * 128 = 26752; beyond that x
  // would reach 209 and index 2048, past the end.
  for (int x = 0; level > 0; ++x) {
    const int add = level < 128 ? level : 128;
    // A sample s >= 128 adds s - 127. Level 350 is thus split into 128 + 128 + 94, stored as 255,
    // 255 and 221.
    block[static_cast<std::size_t>(Visited(x, kBlock))] = static_cast<std::uint8_t>(127 + add);
    level -= add;
  }
  return block;
}

std::vector<QImage> MeterFrames() { return ReadGifFrames(QUARVEL_METER_GIF); }

QRect Rect(const TControlPlace& place) { return {place.Left, place.Top, place.Width, place.Height}; }

// The scope's parts where the main window has them: the box, the "Graph ?"
// switch above its top row, the meter.
DrawingTestLayout MainWindowParts() {
  return {QSize(WindowClientSize.Width, WindowClientSize.Height), Rect(WindowPlace::PaintBox1),
          Rect(WindowPlace::RxSwitch1), Rect(WindowPlace::RxGIFAnimator1).topLeft()};
}

class DrawScopeOnWindow : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT that fails in SetUp keeps the test body from running, so the tests can rely on a
    // loaded meter and a shown window.
    ASSERT_TRUE(window.meter->LoadFromFile(QUARVEL_METER_GIF));
    ASSERT_TRUE(window.ShowAndWait());
  }

  void Draw(const std::vector<std::uint8_t>& block) {
    DrawScope(*window.box, *window.meter, block.data(), static_cast<std::int32_t>(block.size()));
  }

  // One column of the box as the window shows it, top row first: 'K' black,
  // 'N' navy, 'Y' yellow, 'C' the widget stacked above, 'b' the background.
  std::string ShownColumn(const QImage& shown, int x) const {
    std::string column;
    for (int y = 0; y < kHeight; ++y) {
      const QPoint at = window.parts.box.topLeft() + QPoint(x, y);
      const QRgb pixel = shown.pixel(at);
      if (pixel == 0xFF000000) column += 'K';
      else if (pixel == 0xFF000080) column += 'N';
      else if (pixel == 0xFFFFFF00) column += 'Y';
      else if (pixel == DrawingTestWindow::kCoverColour) column += 'C';
      else if (pixel == DrawingTestWindow::Background(at.x(), at.y())) column += 'b';
      else column += '?';
    }
    return column;
  }

  // A drawn column: navy inside the black outline, yellow from row `first` to
  // row `last` (none if first > last), the top row of columns 0 .. 64 under
  // the widget above.
  static std::string DrawnColumn(int x, int first, int last) {
    const bool edge = x == 0 || x == kWidth - 1;
    std::string column(kHeight, edge ? 'K' : 'N');
    column.front() = column.back() = 'K';
    // Strokes are drawn after the outline and overwrite it, so a stroke that reaches row 0 or 88
    // replaces the black there. The widget above hides even that, which is why 'C' is set last.
    for (int y = first; y <= last; ++y) column[static_cast<std::size_t>(y)] = 'Y';
    if (x <= 64) column.front() = 'C';
    return column;
  }

  // Checks every column, the stroke rows being given per column.
  template <typename Stroke>
  void ExpectColumns(const QImage& shown, Stroke strokeOf) {
    for (int x = 0; x < kWidth; ++x) {
      const auto [first, last] = strokeOf(x);
      // Stops at the first wrong column. The ASSERT leaves just this helper, and the calling test
      // goes on with its next statement.
      ASSERT_EQ(ShownColumn(shown, x), DrawnColumn(x, first, last)) << "column " << x;
    }
  }

  // Pixels in `area` of the window that show neither the background nor the
  // widget above the box.
  int PaintedPixels(const QImage& shown, const QRect& area) const {
    const QRect& cover = window.parts.cover;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        count += !cover.contains(x, y) && shown.pixel(x, y) != DrawingTestWindow::Background(x, y);
    return count;
  }

  bool ShowsMeterFrame(const QImage& frame) const { return window.ShowsPicture(window.parts.meterAt, frame); }

  DrawingTestWindow window{MainWindowParts()};
};

// One sample value for a whole block, with the rows and the frame it must give. All 209 columns
// then show the same stroke, and the level is 209 * (sample - 127) for samples from 128 up,
// otherwise 0.
struct UniformCase {
  int sample;
  int first, last;  // the stroke's rows; first > last: none
  int frame;
};

void PrintTo(const UniformCase& c, std::ostream* out) { *out << "sample " << c.sample; }

class DrawScopeUniformBlock : public DrawScopeOnWindow, public testing::WithParamInterface<UniformCase> {};

TEST_P(DrawScopeUniformBlock, DrawsEveryColumnAndSetsTheFrame) {
  const UniformCase c = GetParam();
  window.meter->SetFrameIndex(c.frame == 3 ? 4 : 3);  // so that the frame must change
  Draw(Block(static_cast<std::uint8_t>(c.sample)));
  ExpectColumns(window.Shown(), [&](int) { return std::pair{c.first, c.last}; });
  EXPECT_EQ(window.meter->FrameIndex(), c.frame);
}

// A stroke runs from row 44 towards row 44 - d, and its end pixel is not painted. For 192, d is 64
// * 89 / 128 = 44.5, rounded to the even 44, so the line aims at row 0 and fills rows 1 to 44. For
// 193, d is 45 and row 0 is filled too.
INSTANTIATE_TEST_SUITE_P(Samples, DrawScopeUniformBlock,
                         testing::Values(UniformCase{128, 1, 0, 0},    // silent: L = 209
                                         UniformCase{255, 0, 44, 8},   // d = 88, cut at the top; L = 26752
                                         UniformCase{0, 44, 88, 0},    // d = -89, cut at the bottom; L = 0
                                         UniformCase{129, 44, 44, 1},  // d = 1; L = 418
                                         UniformCase{127, 44, 44, 0},  // d = -1
                                         UniformCase{192, 1, 44, 8},   // 44.5 rounds to 44
                                         UniformCase{193, 0, 44, 8},   // d = 45
                                         UniformCase{64, 44, 87, 0},   // -44.5 rounds to -44
                                         UniformCase{63, 44, 88, 0}),  // d = -45
                         [](const auto& info) { return "Sample" + std::to_string(info.param.sample); });

struct LevelCase {
  int level;
  int frame;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << "level " << c.level; }

class DrawScopeLevel : public DrawScopeOnWindow, public testing::WithParamInterface<LevelCase> {};

TEST_P(DrawScopeLevel, GivesTheFrame) {
  // Starts from a frame other than the expected one, so that a meter left alone cannot pass.
  window.meter->SetFrameIndex(GetParam().frame == 5 ? 6 : 5);
  Draw(BlockWithLevel(GetParam().level));
  EXPECT_EQ(window.meter->FrameIndex(), GetParam().frame);
}

// The pairs sit on both sides of each half step of 700, where ties go to the even frame: 350 / 700
// = 0.5 gives 0, 1050 / 700 = 1.5 gives 2 and 1750 / 700 = 2.5 gives 2 again. The last level would
// give 38 and is held at 8.
INSTANTIATE_TEST_SUITE_P(Boundaries, DrawScopeLevel,
                         testing::Values(LevelCase{0, 0}, LevelCase{350, 0}, LevelCase{351, 1}, LevelCase{1049, 1},
                                         LevelCase{1050, 2}, LevelCase{1750, 2}, LevelCase{1751, 3}, LevelCase{2449, 3},
                                         LevelCase{2450, 4}, LevelCase{3150, 4}, LevelCase{3151, 5}, LevelCase{3849, 5},
                                         LevelCase{3850, 6}, LevelCase{4550, 6}, LevelCase{4551, 7}, LevelCase{5249, 7},
                                         LevelCase{5250, 8}, LevelCase{26752, 8}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

TEST_F(DrawScopeOnWindow, ColumnsReadTheirOwnSamples) {
  // The indices are written out instead of taken from Visited, so they check that formula too: 1 *
  // 2048 / 209 = 9.8 gives 9, and 208 * 2048 / 209 = 2038.2 gives 2038.
  for (const auto& [columnRead, sample] : {std::pair{0, 0}, std::pair{1, 9}, std::pair{208, 2038}}) {
    const int column = columnRead;
    std::vector<std::uint8_t> block = Block(128);
    block[sample] = 255;
    Draw(block);
    ExpectColumns(window.Shown(), [&](int x) { return x == column ? std::pair{0, 44} : std::pair{1, 0}; });
  }
}

// Two opposite blocks: in each, the visited samples have one extreme value and all the others the
// opposite one. A column that read a neighbouring sample would point the wrong way.
TEST_F(DrawScopeOnWindow, EveryColumnReadsOnlyItsVisitedSample) {
  std::vector<std::uint8_t> visitedHigh = Block(0);
  std::vector<std::uint8_t> visitedLow = Block(255);
  for (int x = 0; x < kWidth; ++x) {
    visitedHigh[static_cast<std::size_t>(Visited(x, kBlock))] = 255;
    visitedLow[static_cast<std::size_t>(Visited(x, kBlock))] = 0;
  }
  Draw(visitedHigh);
  ExpectColumns(window.Shown(), [](int) { return std::pair{0, 44}; });
  EXPECT_EQ(window.meter->FrameIndex(), 8);
  Draw(visitedLow);
  ExpectColumns(window.Shown(), [](int) { return std::pair{44, 88}; });
  EXPECT_EQ(window.meter->FrameIndex(), 0) << "unvisited loud samples add nothing";
}

TEST_F(DrawScopeOnWindow, SampleIndexIsExactForBlocksBeyond32BitProducts) {
  constexpr std::int64_t kLarge = 20'000'000;  // 208 * kLarge exceeds 2^31
  std::vector<std::uint8_t> block = Block(128, kLarge);
  // 208 * 20,000,000 / 209 gives index 19,904,306. A product cut to 32 bits would lead to another
  // sample, and column 208 would stay empty.
  block[static_cast<std::size_t>(Visited(208, kLarge))] = 255;
  Draw(block);
  ExpectColumns(window.Shown(), [](int x) { return x == 208 ? std::pair{0, 44} : std::pair{1, 0}; });
}

// The first block fills rows 0 to 44, the second rows 44 to 88. The upper strokes must vanish
// under the rectangle that each call paints first.
TEST_F(DrawScopeOnWindow, EachBlockReplacesTheWholeBox) {
  Draw(Block(255));
  Draw(Block(0));
  ExpectColumns(window.Shown(), [](int) { return std::pair{44, 88}; });
}

TEST_F(DrawScopeOnWindow, NewFrameShowsAtTheNextPaintNotAtOnce) {
  const std::vector<QImage> frames = MeterFrames();
  ASSERT_GE(frames.size(), 9u);
  ASSERT_TRUE(ShowsMeterFrame(frames[0]));
  Draw(Block(255));
  EXPECT_EQ(window.meter->FrameIndex(), 8);
  // No events are processed between Draw and this check, so the index is already 8 while the
  // screen still holds frame 0. The wait that follows runs the event loop and lets the repaint
  // happen.
  EXPECT_TRUE(ShowsMeterFrame(frames[0]));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsMeterFrame(frames[8]); }));
}

TEST_F(DrawScopeOnWindow, UnchangedFrameDoesNotTouchTheMeter) {
  Draw(BlockWithLevel(1400));
  ASSERT_EQ(window.meter->FrameIndex(), 2);
  // Finishes the repaint caused by the first block before counting starts, otherwise it would be
  // counted against the second one.
  ASSERT_TRUE(window.RepaintsDone());
  PaintCounter meterPaints(window.meter);
  // 1400 / 700 is 2 exactly and 1100 / 700 = 1.57 rounds to 2, so the frame stays. 2000 / 700 =
  // 2.86 then rounds to 3.
  Draw(BlockWithLevel(1100));  // frame 2 again
  ASSERT_TRUE(window.RepaintsDone());
  EXPECT_EQ(meterPaints.paints, 0);
  Draw(BlockWithLevel(2000));  // frame 3: the meter asks for its repaint
  ASSERT_TRUE(window.RepaintsDone());
  EXPECT_GT(meterPaints.paints, 0);
}

TEST_F(DrawScopeOnWindow, WindowRepaintAfterDrawingShowsBackgroundAndKeepsTheFrame) {
  const std::vector<QImage> frames = MeterFrames();
  ASSERT_GE(frames.size(), 9u);
  Draw(Block(255));
  window.update();
  // Row 50 of column 100 is navy after the drawing, as the strokes end at row 44, and it is clear
  // of the widget above. It turns to background once the repaint has come through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ShownColumn(window.Shown(), 100)[50] == 'b'; }));
  const QImage shown = window.Shown();
  for (int x = 0; x < kWidth; ++x)
    ASSERT_EQ(ShownColumn(shown, x), (x <= 64 ? "C" : "b") + std::string(kHeight - 1, 'b')) << "column " << x;
  EXPECT_TRUE(ShowsMeterFrame(frames[8]));
}

struct SizeCase {
  int width, height;
  int frame;  // after a block of full-scale samples
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.width << " x " << c.height; }

class DrawScopeEmptyBox : public DrawScopeOnWindow, public testing::WithParamInterface<SizeCase> {};

// With no width the column loop never runs, so there is no division by zero and the level stays 0.
// With no height the strokes have length 0, but the samples are still summed, so the meter goes to
// 8.
TEST_P(DrawScopeEmptyBox, PaintsNothing) {
  const SizeCase c = GetParam();
  window.box->resize(c.width, c.height);
  window.meter->SetFrameIndex(3);
  Draw(Block(255));
  EXPECT_EQ(window.meter->FrameIndex(), c.frame);
  EXPECT_EQ(PaintedPixels(window.Shown(), QRect(60, 150, 230, 124)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawScopeEmptyBox,
                         testing::Values(SizeCase{0, kHeight, 0},  // no column: L = 0
                                         SizeCase{kWidth, 0, 8},   // no stroke, L = 26752
                                         SizeCase{0, 0, 0}),
                         [](const auto& info) {
                           return "W" + std::to_string(info.param.width) + "H" + std::to_string(info.param.height);
                         });

TEST_F(DrawScopeOnWindow, EmptyOrMissingBlockDrawsNothingAndKeepsTheFrame) {
  std::vector<std::uint8_t> block = Block(255);
  window.meter->SetFrameIndex(3);
  // The block is loud and would set frame 8 if it were drawn, so a meter still at 3 shows that
  // each of the three calls returned early.
  DrawScope(*window.box, *window.meter, block.data(), 0);
  DrawScope(*window.box, *window.meter, block.data(), -2048);
  DrawScope(*window.box, *window.meter, nullptr, kBlock);
  EXPECT_EQ(window.meter->FrameIndex(), 3);
  EXPECT_EQ(PaintedPixels(window.Shown(), QRect(60, 150, 230, 124)), 0);
}

// The main window itself: its background picture, its "Graph ?" switch over
// the box's top row, and the form's own DrawScope.
class DrawScopeOnMainWindow : public testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(nullptr);
    form->ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Settled once the screen holds the window's full painting.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Shown() == form->grab().toImage().convertToFormat(QImage::Format_RGB32); }));
    before = Shown();
    ASSERT_EQ(before.size(), QSize(WindowClientSize.Width, WindowClientSize.Height));
  }

  QImage Shown() const {
    // One common format makes whole pictures comparable with ==, and its pixels read as
    // 0xFFRRGGBB.
    return QGuiApplication::primaryScreen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  std::unique_ptr<TForm1> form;
  QImage before;  // the window as first shown
};

TEST_F(DrawScopeOnMainWindow, DrawsOnlyTheBoxBeneathTheSwitchAndRepaintRestoresTheWindow) {
  const QRect box(80, 184, 209, 89);
  const QRect switchOverBox(80, 184, 65, 1);  // the switch's bottom row
  // Silence draws no stroke, and its level of 209 rounds to frame 0, which the meter already
  // shows. Nothing outside the box has a reason to change.
  const std::vector<std::uint8_t> silent = Block(128);
  form->DrawScope(silent.data(), kBlock);
  const QImage after = Shown();
  int changedOutside = 0, wrongInside = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      const QRgb pixel = after.pixel(x, y);
      // The switch covers the box's top row in columns 80 to 144, so those pixels belong to the
      // part that must stay as it was.
      if (!box.contains(x, y) || switchOverBox.contains(x, y)) {
        changedOutside += pixel != before.pixel(x, y);
        continue;
      }
      const bool outline = x == box.left() || x == box.right() || y == box.top() || y == box.bottom();
      wrongInside += pixel != (outline ? 0xFF000000u : 0xFF000080u);
    }
  }
  EXPECT_EQ(changedOutside, 0) << "pixels changed outside the box or on the switch";
  EXPECT_EQ(wrongInside, 0) << "pixels of the box that are not the navy box in its black outline";

  form->update();  // a repaint of the window's own
  // The box does not keep what was drawn on it, so the window's own repaint brings back the first
  // picture in full.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == before; }));
}

}  // namespace
