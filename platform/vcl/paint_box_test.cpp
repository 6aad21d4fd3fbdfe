// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/paint_box.h"

#include "platform/vcl/testing/drawing_test_window.h"

#include <QTest>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

// Checks on the window's pixels that the paint box shows its canvas drawing on Flush(), lets the
// window show through elsewhere, and loses the drawing when the window repaints. A test draws
// through the box's canvas, flushes, then reads a picture of the window and compares points,
// mostly given in box coordinates. Untouched pixels are recognised by the window's known
// background. The box is 209 x 89 pixels and another widget covers the first 65 pixels of its top
// row, so an untouched box counts 209 * 89 - 65 = 18536 background pixels.
constexpr QRgb kNavy = 0xFF000080;
constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kBlack = 0xFF000000;
constexpr QPoint kBoxAt = DrawingTestWindow::kStandIn.box.topLeft();

class PaintBoxOnWindow : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.ShowAndWait()); }

  // What the window shows at a point of the box.
  static QRgb At(const QImage& shown, int x, int y) { return shown.pixel(kBoxAt.x() + x, kBoxAt.y() + y); }
  static QRgb BackgroundAt(int x, int y) { return DrawingTestWindow::Background(kBoxAt.x() + x, kBoxAt.y() + y); }
  // Counts the box's pixels (outside the cover) that show the background.
  static int BackgroundPixels(const QImage& shown) {
    int count = 0;
    for (int y = 0; y < 89; ++y)
      for (int x = 0; x < 209; ++x) count += At(shown, x, y) == BackgroundAt(x, y);
    return count;
  }

  void PaintNavyBox() {
    TCanvas& canvas = window.box->Canvas();
    canvas.Brush.Color = clNavy;
    canvas.Pen.Color = clBlack;
    // Right and bottom are exclusive: the black outline runs along columns 0 and 208 and rows 0
    // and 88, with navy inside.
    canvas.Rectangle(0, 0, 209, 89);
  }

  // Paints a yellow stroke `rows` high down from each point, then shows them.
  void ShowMarks(std::initializer_list<QPoint> tops, int rows) {
    TCanvas& canvas = window.box->Canvas();
    canvas.Pen.Color = clYellow;
    for (const QPoint top : tops) {
      canvas.MoveTo(top.x(), top.y());
      // The end point is not drawn: from row 20 with rows = 10 the stroke fills rows 20 to 29.
      canvas.LineTo(top.x(), top.y() + rows);
    }
    window.box->Flush();
  }

  DrawingTestWindow window;
};

TEST_F(PaintBoxOnWindow, ReportsItsSize) {
  EXPECT_EQ(window.box->Width(), 209);
  EXPECT_EQ(window.box->Height(), 89);
}

TEST_F(PaintBoxOnWindow, FlushShowsTheDrawingAtOnceUnderTheWidgetAbove) {
  PaintNavyBox();
  window.box->Flush();  // no event processing before reading the screen
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 100, 40), kNavy);
  EXPECT_EQ(At(shown, 0, 88), kBlack);
  EXPECT_EQ(At(shown, 208, 0), kBlack);
  EXPECT_EQ(At(shown, 65, 0), kBlack) << "the first top-row column right of the cover";
  for (int x = 0; x <= 64; ++x) ASSERT_EQ(At(shown, x, 0), DrawingTestWindow::kCoverColour) << "column " << x;
  EXPECT_EQ(At(shown, 0, 1), kBlack) << "the cover reaches only the top row";
  // Nothing around the box changed.
  EXPECT_EQ(shown.pixel(79, 200), DrawingTestWindow::Background(79, 200));
  EXPECT_EQ(shown.pixel(289, 200), DrawingTestWindow::Background(289, 200));
  EXPECT_EQ(shown.pixel(150, 273), DrawingTestWindow::Background(150, 273));
}

TEST_F(PaintBoxOnWindow, UnpaintedPixelsShowTheWindowBeneath) {
  ShowMarks({QPoint(10, 20)}, 10);
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 10, 20), kYellow);
  EXPECT_EQ(At(shown, 10, 29), kYellow);
  EXPECT_EQ(At(shown, 10, 30), BackgroundAt(10, 30));
  EXPECT_EQ(At(shown, 11, 25), BackgroundAt(11, 25));
  // 18601 pixels less the 65 under the cover and the 10 of the stroke leaves 18526, so a single
  // stray pixel fails.
  EXPECT_EQ(BackgroundPixels(shown), 209 * 89 - 65 - 10);
}

TEST_F(PaintBoxOnWindow, DrawingsShownOneAfterAnotherStayTogether) {
  ShowMarks({QPoint(100, 10)}, 2);
  ShowMarks({QPoint(151, 50)}, 1);
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 100, 11), kYellow);
  EXPECT_EQ(At(shown, 151, 50), kYellow);
}

TEST_F(PaintBoxOnWindow, RepaintOfTheWindowBringsBackTheBackgroundForGood) {
  PaintNavyBox();
  window.box->Flush();
  ASSERT_EQ(At(window.Shown(), 100, 40), kNavy);

  window.update();  // the window repaints for a reason of its own
  // update() only queues the repaint, so the event loop has to run until the box's paint event has
  // cleared the surface and the background is back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return At(window.Shown(), 100, 40) == BackgroundAt(100, 40); }));
  EXPECT_EQ(BackgroundPixels(window.Shown()), 209 * 89 - 65);

  // Two later marks at opposite corners show only themselves: the navy that
  // was wiped between them does not come back.
  ShowMarks({QPoint(20, 10), QPoint(180, 80)}, 2);
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 20, 11), kYellow);
  EXPECT_EQ(At(shown, 180, 81), kYellow);
  // Both marks go out in one Flush(), whose single rectangle also spans the wiped area between
  // them; just their 2 * 2 pixels may differ.
  EXPECT_EQ(BackgroundPixels(shown), 209 * 89 - 65 - 4);
}

TEST_F(PaintBoxOnWindow, PartialRepaintWipesOnlyThatArea) {
  PaintNavyBox();
  window.box->Flush();
  // Rows 50 to 88, the lower part of the box; rows 0 to 49 keep their navy on screen and on the
  // surface.
  window.update(QRect(kBoxAt + QPoint(0, 50), QSize(209, 39)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return At(window.Shown(), 100, 60) == BackgroundAt(100, 60); }));
  EXPECT_EQ(At(window.Shown(), 100, 40), kNavy);
  // Marks in both halves bring back nothing that was wiped and keep the rest.
  ShowMarks({QPoint(5, 10), QPoint(200, 70)}, 1);
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 5, 10), kYellow);
  EXPECT_EQ(At(shown, 200, 70), kYellow);
  EXPECT_EQ(At(shown, 100, 60), BackgroundAt(100, 60));
  EXPECT_EQ(At(shown, 100, 40), kNavy);
}

TEST_F(PaintBoxOnWindow, PaintingOutsideTheBoxIsClippedAway) {
  TCanvas& canvas = window.box->Canvas();
  canvas.Pen.Color = clYellow;
  canvas.Brush.Color = clYellow;
  canvas.Rectangle(-50, -50, 300, 150);
  window.box->Flush();
  const QImage shown = window.Shown();
  // Row 1, since the cover hides this column in row 0.
  EXPECT_EQ(At(shown, 0, 1), kYellow);
  EXPECT_EQ(At(shown, 208, 88), kYellow);
  for (const QPoint outside :
       {QPoint(79, 184), QPoint(289, 200), QPoint(150, 183 - 17), QPoint(150, 273), QPoint(200, 183)})
    EXPECT_EQ(shown.pixel(outside), DrawingTestWindow::Background(outside.x(), outside.y()))
        << outside.x() << "," << outside.y();
}

struct BeneathCase {
  const char* name;
  QRect rectangle;  // painted with the navy brush; empty: a stroke only
  bool windowRepaints;
};

void PrintTo(const BeneathCase& c, std::ostream* out) { *out << c.name; }

class PaintBoxFlushBeneath : public PaintBoxOnWindow, public testing::WithParamInterface<BeneathCase> {};

// What lies beneath the box is painted again only where the box may show it.
TEST_P(PaintBoxFlushBeneath, RepaintsTheWindowOnlyWhereTheBoxLetsItShow) {
  const BeneathCase c = GetParam();
  // A window repaint still pending here could be carried out during Flush() and be counted as its
  // doing.
  ASSERT_TRUE(window.RepaintsDone());
  TCanvas& canvas = window.box->Canvas();
  canvas.Brush.Color = clNavy;
  canvas.Pen.Color = clBlack;
  if (!c.rectangle.isEmpty()) {
    // QRect's right and bottom are the last pixel inside, Rectangle's lie one past it: the 230
    // wide case from -5 ends at 224 and is passed as 225.
    canvas.Rectangle(c.rectangle.left(), c.rectangle.top(), c.rectangle.right() + 1, c.rectangle.bottom() + 1);
  }
  // Drawn in every case so that Flush() has something to show even with no rectangle; otherwise it
  // would return early.
  canvas.MoveTo(100, 10);
  canvas.LineTo(100, 30);
  PaintCounter windowPaints(&window);
  window.box->Flush();
  EXPECT_EQ(windowPaints.paints > 0, c.windowRepaints);
  const QImage shown = window.Shown();
  EXPECT_EQ(At(shown, 100, 20), kBlack);
  EXPECT_EQ(At(shown, 150, 60), c.rectangle.contains(150, 60) ? kNavy : BackgroundAt(150, 60));
}

// PartOfTheBox is 208 wide and leaves column 208 unpainted, which is enough to make the window
// repaint. The names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Paintings, PaintBoxFlushBeneath,
                         testing::Values(BeneathCase{"WholeBox", QRect(0, 0, 209, 89), false},
                                         BeneathCase{"BeyondTheBox", QRect(-5, -5, 230, 100), false},
                                         BeneathCase{"PartOfTheBox", QRect(0, 0, 208, 89), true},
                                         BeneathCase{"StrokeOnly", QRect(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaintBoxOnWindow, EmptyBoxPaintsNothingAnywhere) {
  for (const QSize size : {QSize(0, 89), QSize(209, 0), QSize(0, 0)}) {
    window.box->resize(size);
    EXPECT_EQ(window.box->Width(), size.width());
    EXPECT_EQ(window.box->Height(), size.height());
    // The canvas still gets the full 209 x 89 rectangle, but the box has no pixel to hold it.
    PaintNavyBox();
    window.box->Flush();
    EXPECT_EQ(BackgroundPixels(window.Shown()), 209 * 89 - 65) << size.width() << "x" << size.height();
  }
}

TEST(PaintBoxHidden, FlushOnAHiddenBoxShowsNothingLater) {
  DrawingTestWindow window;
  TCanvas& canvas = window.box->Canvas();
  canvas.Brush.Color = clNavy;
  canvas.Rectangle(0, 0, 209, 89);
  // On a hidden box repaint() draws nothing, so the navy stays on the surface; the first ordinary
  // paint event after showing clears it.
  window.box->Flush();
  ASSERT_TRUE(window.ShowAndWait());
  EXPECT_EQ(window.Shown().pixel(180, 230), DrawingTestWindow::Background(180, 230));
}

}  // namespace
