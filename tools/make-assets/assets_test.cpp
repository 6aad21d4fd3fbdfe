// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the committed pictures in assets/ against what the window expects of
// them: file formats, sizes, colour tables, the exact pixels of the level
// meter and of the switch pictures, and the looks that the window relies on
// (blue background, yellow lettering, transparent surround of the face), and
// the program icon at each size against its scalable drawing.
#include "gif_file.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

// Reads the committed picture and manual files straight from the assets directory, a path fixed
// when the test is built, and compares their decoded pixels and text with values written out here.
// Plain pictures go through loadImage and GIFs through readGif, so the GIF tests can also look at
// palette indices, frames and delays. The icon tests share one table of sizes and one table of
// points on the drawing, and the meter tests share one decoded GIF that is loaded before the first
// of them runs. The tests do not depend on each other's order. Scans over pixels mostly use
// ASSERT, so that a wrong picture stops at its first bad pixel instead of reporting thousands.
QString assetPath(const char* name) { return QStringLiteral(QUARVEL_ASSETS_DIR "/") + QString::fromLatin1(name); }

// Uses EXPECT because ASSERT can only be used in a function returning void. A file that cannot be
// decoded is therefore recorded as a failure, but the null image still goes back to the caller,
// whose loops over width and height then run zero times.
QImage loadImage(const char* name) {
  QImage image(assetPath(name));
  EXPECT_FALSE(image.isNull()) << name;
  return image;
}

// The bits-per-pixel field of a BMP file's header.
int bmpBitsPerPixel(const char* name) {
  QFile file(assetPath(name));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  // Thirty bytes are just enough to reach the field, which sits at offsets 28 and 29. A shorter
  // file or one without the BM mark gives -1, which can never equal the depth a test expects.
  const QByteArray header = file.read(30);
  if (header.size() < 30 || !header.startsWith("BM")) return -1;
  // The field is little-endian, low byte first: bytes 24 and 0 give 24 | 0 << 8 = 24. The casts to
  // unsigned keep a byte of 128 or more from turning negative and spreading its sign over the
  // result.
  return static_cast<unsigned char>(header[28]) | static_cast<unsigned char>(header[29]) << 8;
}

bool isGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }
bool isYellowish(QRgb c) { return qRed(c) > 200 && qGreen(c) > 180 && qBlue(c) < 90; }

struct BitmapCase {
  const char* name;
  int width;
  int height;
};

TEST(AssetBitmaps, AreUncompressed24BitFilesOfTheirSize) {
  const BitmapCase cases[] = {
      {"background.bmp", 340, 300}, {"title.bmp", 329, 27},       {"switch-off.bmp", 19, 18},
      {"switch-on.bmp", 19, 18},    {"button-start.bmp", 75, 25}, {"button-stop.bmp", 75, 25},
      {"button-www.bmp", 75, 25},   {"button-about.bmp", 75, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bmpBitsPerPixel(c.name), 24);
    const QImage image = loadImage(c.name);
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
  }
}

// The limits on red and green hold for each pixel, while the blue range may be missed by a few.
// For 340 x 300 = 102000 pixels at least 96900 must have blue from 76 to 184, and at least one
// must lie outside it, so a background without any stray streaks fails too.
TEST(AssetBackground, IsMostlyMidBluePureBlueWithAFewOutliers) {
  const QImage image = loadImage("background.bmp");
  int inRange = 0;
  int outliers = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      ASSERT_LE(qRed(c), 8) << x << "," << y;
      ASSERT_LE(qGreen(c), 8) << x << "," << y;
      if (qBlue(c) >= 76 && qBlue(c) <= 184) ++inRange;
      else ++outliers;
    }
  }
  const int pixels = image.width() * image.height();
  EXPECT_GE(inRange, pixels * 95 / 100);
  EXPECT_GT(outliers, 0);
}

TEST(AssetBackground, StreaksRunDiagonally) {
  // Along a streak neighbours are alike; across it they differ. The streaks
  // run from the bottom left to the top right, so (x, y) resembles
  // (x + 1, y - 1) more than (x + 1, y + 1), (x + 1, y) or (x, y + 1).
  const QImage image = loadImage("background.bmp");
  // Sums how much blue changes between each pixel and its neighbour at (dx, dy). Blue alone is
  // enough, since red and green are nearly zero in this picture. The loops leave out the first and
  // last row and the last column, so that all four offsets used below stay inside the image and
  // are summed over the same pixels, which makes the totals comparable.
  const auto difference = [&](int dx, int dy) {
    long long sum = 0;
    for (int y = 1; y < image.height() - 1; ++y) {
      for (int x = 0; x < image.width() - 1; ++x)
        sum += std::abs(qBlue(image.pixel(x, y)) - qBlue(image.pixel(x + dx, y + dy)));
    }
    return sum;
  };
  const long long along = difference(1, -1);
  // Integer form of "less than 80 percent": if the other diagonal sums to 1000, the streak
  // direction must stay below 800. The two lines below ask for less than 90 percent. Because the
  // comparison is strict, a flat picture with all sums zero fails.
  EXPECT_LT(along * 10, difference(1, 1) * 8);
  EXPECT_LT(along * 10, difference(1, 0) * 9);
  EXPECT_LT(along * 10, difference(0, 1) * 9);
}

TEST(AssetTitle, IsYellowLetteringOnBlack) {
  const QImage image = loadImage("title.bmp");
  int yellow = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      ASSERT_LE(qBlue(c), 40) << "no other hue than yellow and its dark shades at " << x << "," << y;
      if (isYellowish(c)) ++yellow;
    }
  }
  // 328 and 26 are the last column and row of the 329 x 27 banner, so a picture of another size
  // does not pass by accident.
  for (const QPoint corner : {QPoint(0, 0), QPoint(328, 0), QPoint(0, 26), QPoint(328, 26)}) {
    EXPECT_EQ(image.pixel(corner), qRgb(0, 0, 0));
  }
  // 329 * 27 / 20 is 444 in integers, so at least 445 pixels, about a twentieth of the banner,
  // have to be bright yellow.
  EXPECT_GT(yellow, 329 * 27 / 20);  // lettering across the banner, not a speck
}

constexpr QRgb kSwitchSurround = qRgb(0, 0, 160);

// The switch itself is 12 x 12 pixels inside a 19 x 18 picture, both limits included. That leaves
// three columns of surround on the left, four on the right, and three rows above and below.
bool inSwitchSquare(int x, int y) { return x >= 3 && x <= 14 && y >= 3 && y <= 14; }

// An ASSERT that fails in here leaves only this helper; the calling test goes on to check the
// square itself.
void expectBlueSurround(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!inSwitchSquare(x, y)) {
        ASSERT_EQ(image.pixel(x, y), kSwitchSurround) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(image.pixel(0, 17), kSwitchSurround) << "bottom-left pixel is the transparent colour";
}

TEST(AssetSwitch, OffIsASocketShadedFromBlackToWhite) {
  const QImage image = loadImage("switch-off.bmp");
  expectBlueSurround(image);
  EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(14, 14), qRgb(255, 255, 255));
  for (int y = 3; y <= 14; ++y) {
    for (int x = 3; x <= 14; ++x) {
      const QRgb c = image.pixel(x, y);
      ASSERT_TRUE(isGrey(c)) << x << "," << y;
      // The first column and row of the square have no neighbour to compare with, because the
      // pixel before them belongs to the blue surround. Equal neighbours are allowed, so the
      // shading may move in steps. Comparing red is enough once the pixels are known to be grey.
      if (x > 3) {
        ASSERT_GE(qRed(c), qRed(image.pixel(x - 1, y))) << "lighter to the right at " << x << "," << y;
      }
      if (y > 3) {
        ASSERT_GE(qRed(c), qRed(image.pixel(x, y - 1))) << "lighter downwards at " << x << "," << y;
      }
    }
  }
}

TEST(AssetSwitch, OnIsARaisedKeyWhiteInTheMiddleDarkAtBottomAndRight) {
  const QImage image = loadImage("switch-on.bmp");
  expectBlueSurround(image);
  for (int y = 3; y <= 14; ++y) {
    for (int x = 3; x <= 14; ++x) ASSERT_TRUE(isGrey(image.pixel(x, y))) << x << "," << y;
  }
  EXPECT_EQ(image.pixel(8, 8), qRgb(255, 255, 255));
  // The two edges meet at (14, 14), which is checked by both lines. They also take in (3, 14) and
  // (14, 3), so only the top and left rims can be lighter.
  for (int i = 3; i <= 14; ++i) {
    EXPECT_LT(qRed(image.pixel(i, 14)), 100) << "bottom edge, column " << i;
    EXPECT_LT(qRed(image.pixel(14, i)), 100) << "right edge, row " << i;
  }
  const int rim = qRed(image.pixel(3, 3));
  EXPECT_GT(rim, 100);
  EXPECT_LT(rim, 255) << "grey towards the rim";
}

TEST(AssetButtons, AreGreyRimmedPurplePlatesWithACentredYellowWord) {
  const char* names[] = {"button-start.bmp", "button-stop.bmp", "button-www.bmp", "button-about.bmp"};
  // Starts as a null image, so the first button always differs from it; after that each button is
  // compared with the one just before it in the list.
  QImage previous;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const QImage image = loadImage(name);
    ASSERT_EQ(image.size(), QSize(75, 25));
    for (int x = 0; x < 75; ++x) {
      EXPECT_TRUE(isGrey(image.pixel(x, 0)) && isGrey(image.pixel(x, 24))) << "rim, column " << x;
    }
    for (int y = 0; y < 25; ++y) {
      EXPECT_TRUE(isGrey(image.pixel(0, y)) && isGrey(image.pixel(74, y))) << "rim, row " << y;
    }
    // Grows into the bounding box of the yellow pixels: uniting a null QRect with a one-pixel
    // rectangle gives that rectangle, and each further pixel stretches it. It stays null if no
    // yellow is found, which is caught before the margins are computed.
    QRect word;
    int purple = 0;
    for (int y = 3; y < 22; ++y) {
      for (int x = 3; x < 72; ++x) {
        const QRgb c = image.pixel(x, y);
        if (isYellowish(c)) word |= QRect(x, y, 1, 1);
        // Purple here means that both blue and red stand clearly above green. Yellow lettering
        // cannot be counted as well, since its green is far above its blue.
        if (qBlue(c) > qGreen(c) + 20 && qRed(c) > qGreen(c) + 15 && qBlue(c) < 140) ++purple;
      }
    }
    // The scanned face is 69 columns by 19 rows, 1311 pixels, so more than 655 of them must be
    // purple; the rest is left for the word.
    EXPECT_GT(purple, 69 * 19 / 2) << "dark purple face";
    ASSERT_FALSE(word.isNull());
    // QRect::right() is the last column inside the box, so 74 - right is the free space on the
    // right. A word from column 10 to 62 has margins of 10 and 12; the difference of 2 passes.
    EXPECT_LE(std::abs(word.left() - (74 - word.right())), 3) << "centred across";
    EXPECT_LE(std::abs(word.top() - (24 - word.bottom())), 3) << "centred up and down";
    EXPECT_NE(image, previous);
    previous = image;
  }
}

TEST(AssetIcon, Is32By32With16ColoursGreenFaceOnBlueWithRedPupils) {
  const QImage icon = loadImage("icon.png");
  EXPECT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.format(), QImage::Format_Indexed8);
  EXPECT_EQ(icon.colorCount(), 16);
  for (const QPoint corner : {QPoint(1, 1), QPoint(30, 1), QPoint(1, 30), QPoint(30, 30)}) {
    const QRgb c = icon.pixel(corner);
    EXPECT_GT(qBlue(c), 2 * std::max(qRed(c), qGreen(c))) << "blue square at " << corner.x() << "," << corner.y();
  }
  int green = 0;
  int red = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb c = icon.pixel(x, y);
      if (qGreen(c) > qRed(c) + 50 && qGreen(c) > qBlue(c) + 50) ++green;
      if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) ++red;
    }
  }
  // More than 341 of the 1024 pixels. The red count below covers the whole icon; where each pupil
  // sits is checked through kDesignPoints.
  EXPECT_GT(green, 32 * 32 / 3);
  EXPECT_GE(red, 2) << "a red pupil in each eye";
}

// The desktop's icon at each of its sizes; icon.png is also the window's own.
struct IconCase {
  const char* name;
  int size;
};
// The three AssetIcons tests all run over this table, so an entry added here must pass the point
// check and the comparison with the SVG as well. Against the 32-unit drawing the scales are 1,
// 1.5, 2, 4 and 8.
constexpr IconCase kIconSizes[] = {
    {"icon.png", 32}, {"icon-48.png", 48}, {"icon-64.png", 64}, {"icon-128.png", 128}, {"icon-256.png", 256},
};
constexpr int kIconDesignSize = 32;  // the SVG's units across

TEST(AssetIcons, EachIsAnOpaqueSquareOfItsSize) {
  for (const IconCase& icon : kIconSizes) {
    SCOPED_TRACE(icon.name);
    const QImage image = loadImage(icon.name);
    EXPECT_EQ(image.size(), QSize(icon.size, icon.size));
    EXPECT_FALSE(image.hasAlphaChannel());
  }
}

// Points of the drawing, in the SVG's units, each well inside one part of it,
// with that part's colour.
struct DesignPoint {
  const char* part;
  QPointF at;
  QRgb colour;
};
// Used in two ways: the positions are looked up in each icon, and the colours alone serve
// isDesignColour as the list of the drawing's pure colours. Adding a point therefore also widens
// the set of pixels that pixelsUnlikeTheDrawing compares.
constexpr DesignPoint kDesignPoints[] = {
    {"the blue square", {1.5, 1.5}, qRgb(0, 0, 176)},
    {"the square's light top", {16.0, 0.5}, qRgb(48, 88, 232)},
    {"the square's deep bottom", {16.0, 31.5}, qRgb(0, 0, 96)},
    {"the face", {20.0, 25.0}, qRgb(0, 196, 0)},
    {"the face's dark edge", {16.0, 29.9}, qRgb(0, 128, 0)},
    {"the glint above the left eye", {10.5, 7.6}, qRgb(192, 255, 160)},
    {"the left pupil", {11.0, 12.0}, qRgb(255, 0, 0)},
    {"the right pupil", {21.0, 12.0}, qRgb(255, 0, 0)},
    {"the left eye's ring", {13.25, 12.0}, qRgb(80, 255, 64)},
    {"the right eye's edge", {24.35, 12.0}, qRgb(0, 56, 0)},
    {"the smile", {16.0, 22.6}, qRgb(0, 56, 0)},
};

TEST(AssetIcons, EachShowsTheGreenFaceOnTheBlueSquareAtItsPlaces) {
  for (const IconCase& icon : kIconSizes) {
    SCOPED_TRACE(icon.name);
    const QImage image = loadImage(icon.name);
    const double scale = static_cast<double>(image.width()) / kIconDesignSize;
    for (const DesignPoint& point : kDesignPoints) {
      // Truncation picks the pixel that contains the point. At 48 pixels the scale is 1.5, so the
      // face point (20, 25) becomes (30, 37.5) and is read at (30, 37). At 256 the lowest point,
      // 31.5, lands in row 252, still inside.
      const QPoint pixel(static_cast<int>(point.at.x() * scale), static_cast<int>(point.at.y() * scale));
      EXPECT_EQ(image.pixel(pixel), point.colour) << point.part;
    }
  }
}

QImage renderSvg(QSvgRenderer& svg, int size) {
  QImage image(size, size, QImage::Format_RGB32);
  // A QImage created by size has undefined contents, so anything the drawing leaves uncovered
  // would otherwise be random. RGB32 pixels read back as fully opaque, which lets them be compared
  // directly with qRgb values.
  image.fill(Qt::black);
  QPainter painter(&image);
  svg.render(&painter);
  return image;
}

bool isDesignColour(QRgb colour) {
  return std::any_of(std::begin(kDesignPoints), std::end(kDesignPoints),
                     [&](const DesignPoint& point) { return point.colour == colour; });
}

// The pixels of an icon that differ from the SVG drawn at the icon's size,
// where the drawing colours the pixel wholly in one of its own colours (no
// edge runs through it). A bitmap scaled up from a smaller size shows its
// steps there.
int pixelsUnlikeTheDrawing(const QImage& icon, const QImage& drawn) {
  int unlike = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb colour = drawn.pixel(x, y);
      // A pixel blended at an edge or within a gradient normally matches none of the listed
      // colours and is skipped, so small differences in smoothing do not count. The loops follow
      // the size of the drawn image, so the icon must be at least that large.
      if (isDesignColour(colour) && icon.pixel(x, y) != colour) ++unlike;
    }
  }
  return unlike;
}

TEST(AssetIcons, EachIsTheScalableDrawingDrawnAtItsSize) {
  const QString path = assetPath("icon.svg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains("<image")) << "the scalable icon is a drawing, not a picture in a frame";
  QSvgRenderer svg(path);
  ASSERT_TRUE(svg.isValid());
  // The coordinates in kDesignPoints and the scale computed from kIconDesignSize only hold while
  // the drawing is 32 units wide and high, starting at the origin.
  EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, kIconDesignSize, kIconDesignSize));
  for (const IconCase& icon : kIconSizes) {
    SCOPED_TRACE(icon.name);
    EXPECT_EQ(pixelsUnlikeTheDrawing(loadImage(icon.name), renderSvg(svg, icon.size)), 0);
  }
  // What the check is for: the 32 x 32 icon scaled up is not the drawing.
  const QImage scaledUp = loadImage("icon.png").scaled(256, 256).convertToFormat(QImage::Format_RGB32);
  // Guards the comparison itself: if hardly any pixel counted as a pure colour, the zeros demanded
  // above would prove nothing. The default scaling repeats each source pixel as an 8 x 8 block,
  // and over 655 of the 65536 pixels must then differ.
  EXPECT_GT(pixelsUnlikeTheDrawing(scaledUp, renderSvg(svg, 256)), 256 * 256 / 100);
}

TEST(AssetSmile, IsOneFrameWith256ColoursAndATransparentSurround) {
  const GifFileContents gif = readGif(assetPath("smile.gif"));
  const GifPicture& smile = gif.picture;
  EXPECT_EQ(smile.width, 100);
  EXPECT_EQ(smile.height, 100);
  ASSERT_EQ(smile.frames.size(), 1u);
  EXPECT_EQ(smile.palette.size(), 256u);
  ASSERT_GE(smile.transparentIndex, 0);
  const auto& frame = smile.frames[0];
  // Gives the palette index, not the colour, because transparency is marked by index. Pixels are
  // stored row by row, so (50, 8) is element 850. The frame count is asserted first, since
  // frames[0] must exist.
  const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)]; };
  const auto colour = [&](int x, int y) { return smile.palette[at(x, y)]; };
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(8, 8)}) {
    EXPECT_EQ(at(corner.x(), corner.y()), smile.transparentIndex) << corner.x() << "," << corner.y();
  }
  const QRgb face = colour(50, 30);
  EXPECT_GT(qGreen(face), qRed(face) + 40);
  EXPECT_GT(qGreen(face), qBlue(face) + 40);
  // Each point lies 8 pixels from one edge, halfway along it. That they are drawn while (8, 8) is
  // transparent shows a round shape and not a square one.
  for (const QPoint halo : {QPoint(50, 8), QPoint(8, 50), QPoint(91, 50), QPoint(50, 91)}) {
    ASSERT_NE(at(halo.x(), halo.y()), smile.transparentIndex);
    const QRgb c = colour(halo.x(), halo.y());
    EXPECT_GT(qBlue(c), qRed(c) + 60) << "blue halo at " << halo.x() << "," << halo.y();
    EXPECT_GT(qBlue(c), qGreen(c) + 40) << "blue halo at " << halo.x() << "," << halo.y();
  }
}

// The level meter, pixel by pixel. Frames 0..7 are worked out here from a
// drawing of one lamp, independently of the generator's code.
constexpr int kMeterWidth = 31;
constexpr int kMeterHeight = 86;
// Grey by distance from the top or left edge: 0 on the outermost ring, 248 on the eighth. Further
// in, the panel is white.
constexpr std::array<int, 8> kShadowGreys{0, 12, 44, 96, 156, 204, 236, 248};

// One lamp, 11 columns by 10 rows: g grey left column, o/i the outer/inner
// light bevel, D/d the outer/inner dark bevel, F the face.
constexpr std::array<const char*, 10> kLamp{
    "goooooooooD", "goiiiiiiidD", "goiFFFFFFdD", "goiFFFFFFdD", "goiFFFFFFdD",
    "goiFFFFFFdD", "goiFFFFFFdD", "goiFFFFFFdD", "goddddddddD", "gDDDDDDDDDD",
};

// The default stands for F, the lamp's face, so a mistyped symbol in kLamp would also come out as
// the face colour.
QRgb lampColour(char symbol) {
  switch (symbol) {
    case 'g':
      return qRgb(124, 124, 124);
    case 'o':
      return qRgb(160, 160, 116);
    case 'i':
      return qRgb(184, 184, 92);
    case 'D':
      return qRgb(68, 68, 20);
    case 'd':
      return qRgb(120, 120, 28);
    default:
      return qRgb(180, 180, 0);
  }
}

// Works out one pixel of the panel with `lit` lamps on, counted from the bottom. Lamps take
// columns 20 to 30 and are tried first; whatever they do not cover falls through to the panel.
// With one lamp lit, (25, 75) is therefore plain white panel, but with two it is the black gap.
QRgb expectedMeterPixel(int lit, int x, int y) {
  if (x >= 20) {
    for (int lamp = 1; lamp <= lit; ++lamp) {
      // Lamps repeat every 11 rows, 10 for the lamp and 1 for the gap. Lamp 1 starts at 87 - 11 =
      // 76 and ends in row 85, the last one; lamp 7 starts at row 10. An eighth would start at -1,
      // so 7 is the most that fits.
      const int top = 87 - 11 * lamp;
      if (y >= top && y <= top + 9) return lampColour(kLamp[static_cast<std::size_t>(y - top)][x - 20]);
      if (lamp < lit && y == top - 1) return qRgb(0, 0, 0);  // the row between two lamps
    }
  }
  // Taking the smaller of the two distances shades only the top and left sides, with the corner
  // joined: (5, 40) is on ring 5 and gets grey 204, (25, 3) is on ring 3 and gets 96.
  const int ring = std::min(x, y);
  if (ring < 8) {
    const int grey = kShadowGreys[static_cast<std::size_t>(ring)];
    return qRgb(grey, grey, grey);
  }
  return qRgb(255, 255, 255);
}

// Decodes meter.gif once for the whole suite and keeps it in a static member that the tests only
// read. pixel() goes from frame and position to palette index to colour without range checks, so a
// test that uses it must first assert that there are 16 frames.
class AssetMeter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { contents_ = readGif(assetPath("meter.gif")); }
  static const GifPicture& meter() { return contents_.picture; }
  static QRgb pixel(int frame, int x, int y) {
    const auto& indices = meter().frames[static_cast<std::size_t>(frame)];
    return meter().palette[indices[static_cast<std::size_t>(y) * kMeterWidth + static_cast<std::size_t>(x)]];
  }
  static GifFileContents contents_;
};
GifFileContents AssetMeter::contents_;

TEST_F(AssetMeter, Is16WholePictureFramesOnOne128ColourTable) {
  EXPECT_STREQ(contents_.version, "GIF89a");
  EXPECT_EQ(meter().width, kMeterWidth);
  EXPECT_EQ(meter().height, kMeterHeight);
  EXPECT_EQ(meter().palette.size(), 128u);
  ASSERT_EQ(meter().frames.size(), 16u);  // readGif refuses partial frames and local colour tables
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(contents_.framesDelay[i], 12) << "frame " << i;
    EXPECT_EQ(contents_.framesTransparent[i], -1) << "frame " << i;
  }
}

TEST_F(AssetMeter, Frames0To7ShowTheSunkPanelAndThatManyLamps) {
  ASSERT_EQ(meter().frames.size(), 16u);
  // The frame number doubles as the number of lit lamps: frame 0 is the empty panel, frame 7 has
  // all seven on.
  for (int frame = 0; frame <= 7; ++frame) {
    for (int y = 0; y < kMeterHeight; ++y) {
      for (int x = 0; x < kMeterWidth; ++x) {
        ASSERT_EQ(pixel(frame, x, y), expectedMeterPixel(frame, x, y)) << "frame " << frame << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(AssetMeter, Frame8AddsTheRedWordInItsBoxOnly) {
  ASSERT_EQ(meter().frames.size(), 16u);
  constexpr QRgb red = qRgb(255, 0, 0);
  QRect ink;
  for (int y = 0; y < kMeterHeight; ++y) {
    for (int x = 0; x < kMeterWidth; ++x) {
      const QRgb c = pixel(8, x, y);
      // The background is that of frame 7, which contains no pure red, so every red pixel belongs
      // to the word and every other pixel must be unchanged.
      if (c == red) ink |= QRect(x, y, 1, 1);
      else ASSERT_EQ(c, expectedMeterPixel(7, x, y)) << "frame 8 at " << x << "," << y;
    }
  }
  // Both corners are inclusive: columns 6 to 17 and rows 10 to 84. The ink must reach all four
  // sides of this box, and it ends before the lamps begin at column 20.
  EXPECT_EQ(ink, QRect(QPoint(6, 10), QPoint(17, 84)));
}

TEST_F(AssetMeter, Frames9To15RepeatFrames7DownTo1) {
  ASSERT_EQ(meter().frames.size(), 16u);
  for (int frame = 9; frame <= 15; ++frame) {
    // Frame 9 equals frame 7, since 16 - 9 = 7, and frame 15 equals frame 1, so looping back to
    // frame 0 completes the way down. Comparing palette indices is enough because all frames share
    // one palette.
    EXPECT_EQ(meter().frames[static_cast<std::size_t>(frame)], meter().frames[static_cast<std::size_t>(16 - frame)])
        << "frame " << frame;
  }
}

// If the file cannot be opened, the failure is recorded here and the text comes back empty. The
// checks for forbidden words would pass on an empty text, so this EXPECT is what keeps them
// meaningful.
QString readManual() {
  QFile file(assetPath("manual.html"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll());
}

TEST(AssetManual, IsSelfContainedAndCoversEveryControl) {
  const QString html = readManual();
  EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  // Nothing to fetch: no style sheets, scripts, pictures or frames from elsewhere.
  for (const char* external : {"<link", "<script", "<img", "<iframe", "src=", "url(", "@import"}) {
    // HTML tag and attribute names ignore case, so <IMG must be found as well. Ordinary href links
    // are not in the list: they load nothing until someone follows them, and the licence section
    // needs one.
    EXPECT_FALSE(html.contains(QLatin1String(external), Qt::CaseInsensitive)) << external;
  }
  for (const char* name : {"Graph ?", "Distortion", "Volume", "RobotDist", "NoiseGate", "Pitch", "Bumpy", "Bumpyback",
                           "Start", "Stop", "WWW", "About", "PULSE_SOURCE", "PULSE_SINK", "pavucontrol"}) {
    EXPECT_TRUE(html.contains(QLatin1String(name))) << name;
  }
}

// About is where a user of the window learns the terms; they are the ones of
// COPYING and of the package's copyright file, GPL version 3 or later.
TEST(AssetManual, StatesTheLicenceAndWhereItsTextIs) {
  const QString html = readManual();
  // The link and the id checked next belong together: without the matching id the entry in the
  // contents would lead nowhere.
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"#licence\">"))) << "listed in the contents";
  EXPECT_TRUE(html.contains(QStringLiteral("id=\"licence\""))) << "a section of its own";
  for (const char* words : {"GNU General Public License", "version 3", "any later version", "WITHOUT ANY WARRANTY",
                            "/usr/share/common-licenses/GPL-3", "https://www.gnu.org/licenses/"}) {
    // Each phrase must stand in the HTML source in one piece and in this case; a line break or a
    // tag inside "any later version" would make the check fail.
    EXPECT_TRUE(html.contains(QLatin1String(words))) << words;
  }
}

}  // namespace
