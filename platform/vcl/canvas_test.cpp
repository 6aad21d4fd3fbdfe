// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drawing is checked mainly through a table: each entry paints on a blank 7 x 5 surface, which is
// read back as rows of letters and compared whole, so a stray pixel fails as surely as a missing
// one. The entries cover outlines, end points, clipping and extreme coordinates. Separate tests
// check exact colours, the record of the painted area, and a null surface that is replaced while
// the canvas still refers to it.
constexpr TColor kPen = 0x102030;
constexpr TColor kBrush = 0xA0B0C0;

// A picture as rows of characters: '.' untouched (transparent), 'P' the
// pen's colour, 'B' the brush's colour.
using Picture = std::vector<std::string>;

// Any other colour becomes '?', which no expected picture contains, so a wrong or half-transparent
// pixel fails the comparison.
Picture Read(const QImage& image) {
  Picture rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (pixel == 0) row += '.';
      else if (pixel == (0xFF000000u | kPen)) row += 'P';
      else if (pixel == (0xFF000000u | kBrush)) row += 'B';
      else row += '?';
    }
    rows.push_back(row);
  }
  return rows;
}

QImage Blank(int width, int height) {
  // A new QImage holds uninitialised pixels, so the fill is needed. Painted pixels are opaque, so
  // even black differs from the untouched value 0.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

struct DrawCase {
  const char* name;
  std::function<void(TCanvas&)> draw;
  Picture expected;  // on a 7 x 5 surface
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const DrawCase& drawCase, std::ostream* out) { *out << drawCase.name; }

class CanvasDrawing : public testing::TestWithParam<DrawCase> {};

TEST_P(CanvasDrawing, PaintsExactlyThesePixels) {
  QImage surface = Blank(7, 5);
  TCanvas canvas(surface);
  canvas.Pen.Color = kPen;
  canvas.Brush.Color = kBrush;
  GetParam().draw(canvas);
  EXPECT_EQ(Read(surface), GetParam().expected);
}

const DrawCase kDrawCases[] = {
    {"RectangleRingInPenInsideInBrush",
     [](TCanvas& c) { c.Rectangle(1, 1, 6, 5); },
     {".......", ".PPPPP.", ".PBBBP.", ".PBBBP.", ".PPPPP."}},
    {"RectangleOneWideIsAllOutline",
     [](TCanvas& c) { c.Rectangle(2, 0, 3, 4); },
     {"..P....", "..P....", "..P....", "..P....", "......."}},
    {"RectangleTwoByTwoIsAllOutline",
     [](TCanvas& c) { c.Rectangle(0, 0, 2, 2); },
     {"PP.....", "PP.....", ".......", ".......", "......."}},
    {"RectangleEmptyOrReversedPaintsNothing",
     [](TCanvas& c) {
       // In turn: no width, no height, and both ranges reversed.
       c.Rectangle(3, 1, 3, 4);
       c.Rectangle(1, 2, 5, 2);
       c.Rectangle(5, 4, 1, 1);
     },
     {".......", ".......", ".......", ".......", "......."}},
    {"RectangleClippedToTheSurface",
     [](TCanvas& c) { c.Rectangle(-2, -1, 4, 3); },
     {"BBBP...", "BBBP...", "PPPP...", ".......", "......."}},
    {"RectangleCoveringMoreThanTheSurfaceShowsOnlyBrush",
     [](TCanvas& c) { c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
     {"BBBBBBB", "BBBBBBB", "BBBBBBB", "BBBBBBB", "BBBBBBB"}},
    {"MoveToPaintsNothing",
     [](TCanvas& c) { c.MoveTo(3, 2); },
     {".......", ".......", ".......", ".......", "......."}},
    {"LineRightLeavesEndPoint",
     [](TCanvas& c) {
       c.MoveTo(1, 1);
       c.LineTo(5, 1);
     },
     {".......", ".PPPP..", ".......", ".......", "......."}},
    {"LineLeftLeavesEndPoint",
     [](TCanvas& c) {
       c.MoveTo(5, 3);
       c.LineTo(1, 3);
     },
     {".......", ".......", ".......", "..PPPP.", "......."}},
    {"LineDownAndUpLeaveEndPoints",
     [](TCanvas& c) {
       c.MoveTo(1, 0);
       c.LineTo(1, 3);
       // Drawn upwards from row 4, so rows 4, 3 and 2 are painted and row 1 is left.
       c.MoveTo(4, 4);
       c.LineTo(4, 1);
     },
     {".P.....", ".P.....", ".P..P..", "....P..", "....P.."}},
    {"LineDiagonal",
     [](TCanvas& c) {
       c.MoveTo(0, 0);
       c.LineTo(4, 4);
     },
     {"P......", ".P.....", "..P....", "...P...", "......."}},
    {"LineShallowFollowsNearestRow",
     [](TCanvas& c) {
       c.MoveTo(0, 0);
       // The row at step t is floor((4t + 5) / 10), which gives 0, 0, 1, 1, 2 for x = 0 to 4.
       c.LineTo(5, 2);
     },
     {"PP.....", "..PP...", "....P..", ".......", "......."}},
    {"LineToCurrentPointPaintsNothing",
     [](TCanvas& c) {
       c.MoveTo(2, 2);
       c.LineTo(2, 2);
     },
     {".......", ".......", ".......", ".......", "......."}},
    {"LinesContinueFromTheLastEndPoint",
     [](TCanvas& c) {
       c.MoveTo(0, 1);
       c.LineTo(3, 1);
       // The first line leaves (3, 1) blank and this one starts by painting it, so joined lines
       // have no gap at the corner. Only the final end point, (6, 4), stays blank.
       c.LineTo(3, 4);
       c.LineTo(6, 4);
     },
     {".......", "PPPP...", "...P...", "...P...", "...PPP."}},
    {"LineClippedToTheSurface",
     [](TCanvas& c) {
       c.MoveTo(-3, 2);
       c.LineTo(20, 2);
       // Of rows -10 to 0, only row 0 lies on the surface; row 1 is the unpainted end point.
       c.MoveTo(5, -10);
       c.LineTo(5, 1);
     },
     {".....P.", ".......", "PPPPPPP", ".......", "......."}},
    {"LineFromFarOutsideAtExtremeCoordinates",
     [](TCanvas& c) {
       // The distance is 2^32 - 1, more than an int can hold, so the line code has to widen before
       // it subtracts.
       c.MoveTo(INT_MIN, 3);
       c.LineTo(INT_MAX, 3);
       // The diagonal enters the surface a billion steps after its start and must still hit (0, 0)
       // exactly. Its pixel at (3, 3) falls on the row already painted.
       c.MoveTo(-1000000000, -1000000000);
       c.LineTo(1000000000, 1000000000);
     },
     {"P......", ".P.....", "..P....", "PPPPPPP", "....P.."}},
    {"LineEntirelyOutsidePaintsNothing",
     [](TCanvas& c) {
       c.MoveTo(-5, -1);
       c.LineTo(10, -1);
       // x = 7 is the first column past the right edge, as y = -1 above is the first row past the
       // top.
       c.MoveTo(7, 0);
       c.LineTo(7, 5);
     },
     {".......", ".......", ".......", ".......", "......."}},
    {"LaterPaintingCoversEarlier",
     [](TCanvas& c) {
       c.Rectangle(0, 0, 7, 5);
       c.MoveTo(3, 4);
       // The line stops at (3, 1); the P at (3, 0) comes from the rectangle's outline.
       c.LineTo(3, 0);
     },
     {"PPPPPPP", "PBBPBBP", "PBBPBBP", "PBBPBBP", "PPPPPPP"}},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasDrawing, testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Canvas, PenAndBrushColoursArePaintedAsGiven) {
  QImage surface = Blank(3, 3);
  TCanvas canvas(surface);
  canvas.Pen.Color = clYellow;
  canvas.Brush.Color = clNavy;
  canvas.Rectangle(0, 0, 3, 3);
  EXPECT_EQ(surface.pixel(0, 0), qRgb(255, 255, 0));
  EXPECT_EQ(surface.pixel(1, 1), qRgb(0, 0, 128));
  canvas.Pen.Color = clBlack;
  canvas.MoveTo(0, 1);
  // Paints x 0 and 1 only, so it turns (1, 1) from the brush's navy to black.
  canvas.LineTo(2, 1);
  EXPECT_EQ(surface.pixel(0, 1), qRgb(0, 0, 0));
  EXPECT_EQ(surface.pixel(1, 1), qRgb(0, 0, 0));
}

TEST(Canvas, TakePaintedGivesTheAreaPaintedSinceTheLastCall) {
  QImage surface = Blank(10, 10);
  TCanvas canvas(surface);
  EXPECT_TRUE(canvas.TakePainted().isEmpty());
  canvas.Rectangle(2, 3, 4, 5);
  canvas.MoveTo(7, 1);
  canvas.LineTo(7, 3);
  // The rectangle covers x 2 to 3 and y 3 to 4, the line x 7 and y 1 to 2. Their union runs from
  // (2, 1) to (7, 4), and both corners given to QRect are inclusive.
  EXPECT_EQ(canvas.TakePainted(), QRect(QPoint(2, 1), QPoint(7, 4)));
  EXPECT_TRUE(canvas.TakePainted().isEmpty());
  canvas.MoveTo(-5, 0);
  canvas.LineTo(-1, 0);  // wholly outside: nothing painted
  EXPECT_TRUE(canvas.TakePainted().isEmpty());
}

TEST(Canvas, EmptySurfacePaintsNothingAndKeepsTheCurrentPoint) {
  QImage surface;
  TCanvas canvas(surface);
  canvas.Rectangle(0, 0, 5, 5);
  canvas.MoveTo(0, 0);
  // Nothing can be painted here, but LineTo moves the current point before it tests for a null
  // surface.
  canvas.LineTo(3, 3);
  EXPECT_TRUE(canvas.TakePainted().isEmpty());
  // The surface may be replaced by a real one later; the pen went on to (3, 3).
  surface = Blank(5, 5);
  // Runs up from (3, 3), painting rows 3, 2 and 1. Had the point stayed at (0, 0), (3, 3) would be
  // blank.
  canvas.LineTo(3, 0);
  EXPECT_EQ(surface.pixel(3, 3), 0xFF000000u | clBlack);
  EXPECT_EQ(surface.pixel(3, 1), 0xFF000000u | clBlack);
  EXPECT_EQ(surface.pixel(3, 0), 0u);
}

}  // namespace
