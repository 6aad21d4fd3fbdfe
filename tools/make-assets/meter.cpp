// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter.h"

#include "fonts.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <stdexcept>
#include <string>

// How the frames are laid out, in picture pixels (x = column 0..30,
// y = row 0..85, origin top-left):
//
// Panel. Every pixel starts white. The shadow along the top edge is rows 0..7,
// each across the whole width; the shadow along the left edge is columns 0..7,
// each down the whole height; both use the greys 0, 12, 44, 96, 156, 204, 236,
// 248, from the edge inwards. In the 8 x 8 corner where a shadow row and a
// shadow column cross, the darker of the two wins, so pixel (x, y) there has
// grey number min(x, y): the shadow forms nested L-shaped rings, ring n being
// row n from column n rightwards and column n from row n downwards.
//
// Lamps. Lamp j (1 = bottom .. 7) covers columns 20..30 and rows
// 87 - 11j .. 96 - 11j: lamp 1 rows 76..85 (the bottom row of the picture),
// lamp 7 rows 10..19. In frame k lamps 1..k are lit; between two lit
// neighbours the one row that separates them (row 86 - 11j between lamp j and
// j + 1, columns 20..30) is black. Nothing is drawn above the top lit lamp.
// Inside a lamp, column 20 is grey (124, 124, 124) on all ten rows; columns
// 21..30 are a raised 10 x 10 square. Its ring 0 is the square's outermost
// pixels, ring 1 the next ones in, ring n being the pixels whose distance to the
// square's nearest side is n. Each ring's top row and left column are light,
// its bottom row and right column dark: ring 0 light (160, 160, 116) and dark
// (68, 68, 20), ring 1 light (184, 184, 92) and dark (120, 120, 28), the first
// colour of each pair named being the outer one. Where a ring's light and dark
// sides meet, at its top-right and bottom-left corner pixels, the dark side
// wins (it is drawn over the light one, as a raised edge is usually drawn), so
// the bottom row and the right column of each ring are dark along their whole
// length. The inner 6 x 6 (columns 23..28 of the lamp's rows 2..7) is the face
// (180, 180, 0).
//
// Word. Frame 8 is frame 7 with "Overload" in pure red (255, 0, 0): the
// letters are set in wordFont() as a two-colour mask, no anti-aliasing (so
// every red pixel is exactly (255, 0, 0)), then turned a quarter turn anticlockwise so that the word reads
// upwards with the tops of its letters to the left. The ink's bounding box is
// exactly columns 6..17 and rows 10..84: the first letter's left edge lies on
// row 84, the last letter's right edge on row 10, the tops of the tall letters
// on column 6 and the baseline on column 17. Red replaces whatever lies
// beneath, including the left shadow's columns 6 and 7. Every other pixel of
// frame 8 is as in frame 7.
namespace {

constexpr int kWidth = 31;
constexpr int kHeight = 86;
constexpr int kFrames = 16;
constexpr int kPaletteSize = 128;
constexpr int kDelayCentiseconds = 12;
constexpr int kShadowDepth = 8;
constexpr int kLampLeft = 20;
constexpr int kLampWidth = 11;
constexpr int kLampHeight = 10;
constexpr int kLampPitch = 11;
constexpr int kLamps = 7;
constexpr int kWordLeft = 6;     // column of the letters' tops
constexpr int kWordRight = 17;   // column of the baseline
constexpr int kWordTop = 10;     // row where the word ends
constexpr int kWordBottom = 84;  // row where the word begins

// Colour table indices.
enum : std::uint8_t {
  kShadow0 = 0,  // kShadow0 + n is shadow grey n; kShadow0 is black
  kWhite = 8,
  kLampGrey,
  kLightOuter,
  kLightInner,
  kDarkOuter,
  kDarkInner,
  kFace,
  kRed,
  kUsedColours
};
constexpr std::array<int, kShadowDepth> kShadowGreys{0, 12, 44, 96, 156, 204, 236, 248};

std::vector<QRgb> meterPalette() {
  std::vector<QRgb> palette(kPaletteSize, qRgb(0, 0, 0));  // entries beyond kUsedColours are unused
  for (int n = 0; n < kShadowDepth; ++n) {
    const int grey = kShadowGreys[static_cast<std::size_t>(n)];
    palette[kShadow0 + n] = qRgb(grey, grey, grey);
  }
  palette[kWhite] = qRgb(255, 255, 255);
  palette[kLampGrey] = qRgb(124, 124, 124);
  palette[kLightOuter] = qRgb(160, 160, 116);
  palette[kLightInner] = qRgb(184, 184, 92);
  palette[kDarkOuter] = qRgb(68, 68, 20);
  palette[kDarkInner] = qRgb(120, 120, 28);
  palette[kFace] = qRgb(180, 180, 0);
  palette[kRed] = qRgb(255, 0, 0);
  return palette;
}

using Frame = std::vector<std::uint8_t>;

void put(Frame& frame, int x, int y, std::uint8_t index) {
  frame[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = index;
}

Frame sunkPanel() {
  Frame frame(static_cast<std::size_t>(kWidth) * kHeight, kWhite);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int ring = std::min(x, y);
      if (ring < kShadowDepth) put(frame, x, y, static_cast<std::uint8_t>(kShadow0 + ring));
    }
  }
  return frame;
}

// Colour of pixel (x, y) of the lamp's raised 10 x 10 square, (0, 0) its top-left.
std::uint8_t squarePixel(int x, int y) {
  constexpr int last = kLampWidth - 2;  // 9
  const int ring = std::min(std::min(x, y), std::min(last - x, last - y));
  if (ring >= 2) return kFace;
  const bool darkSide = x == last - ring || y == last - ring;
  if (ring == 0) return darkSide ? kDarkOuter : kLightOuter;
  return darkSide ? kDarkInner : kLightInner;
}

int lampTopRow(int lamp) { return 87 - kLampPitch * lamp; }

void drawLamp(Frame& frame, int lamp) {
  const int top = lampTopRow(lamp);
  for (int y = 0; y < kLampHeight; ++y) {
    put(frame, kLampLeft, top + y, kLampGrey);
    for (int x = 0; x < kLampWidth - 1; ++x) put(frame, kLampLeft + 1 + x, top + y, squarePixel(x, y));
  }
}

void drawLamps(Frame& frame, int lit) {
  for (int lamp = 1; lamp <= lit; ++lamp) {
    drawLamp(frame, lamp);
    if (lamp < lit) {
      const int gapRow = lampTopRow(lamp) - 1;
      for (int x = kLampLeft; x < kLampLeft + kLampWidth; ++x) put(frame, x, gapRow, kShadow0);
    }
  }
}

// A word as a two-colour mask, upright, whose ink fills a box of exactly
// width x height pixels. The word is set in wordFont() without anti-aliasing,
// fully hinted, so every stroke lands on whole pixels; the size and the
// spacing between letters are the largest size (and then the smallest
// spacing, in tenths of a pixel) whose ink box comes out at exactly that size.
class WordMask {
 public:
  WordMask(const QString& word, int width, int height) : width_(width), height_(height) {
    for (int pixelSize = 3 * height; pixelSize >= height / 2; --pixelSize) {
      for (int spacingTenths = 0; spacingTenths <= 30; ++spacingTenths) {
        const QImage image = letter(word, pixelSize, spacingTenths / 10.0);
        const QRect ink = inkBounds(image);
        if (ink.width() == width && ink.height() == height) {
          copyInk(image, ink);
          return;
        }
      }
    }
    throw std::runtime_error("no size of the word font letters \"" + word.toStdString() + "\" in exactly " +
                             std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }

  bool ink(int x, int y) const { return bits_[index(x, y)]; }

 private:
  static QImage letter(const QString& word, int pixelSize, double spacing) {
    QImage image(8 * pixelSize * static_cast<int>(word.size()) / 5 + 64, 3 * pixelSize, QImage::Format_Grayscale8);
    image.fill(0);
    QFont font = wordFont(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(pixelSize, 2 * pixelSize), word);
    return image;
  }

  static QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        if (line[x] >= 128) bounds |= QRect(x, y, 1, 1);
      }
    }
    return bounds;
  }

  void copyInk(const QImage& image, const QRect& ink) {
    bits_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), false);
    for (int y = 0; y < height_; ++y) {
      const uchar* line = image.constScanLine(ink.top() + y);
      for (int x = 0; x < width_; ++x) bits_[index(x, y)] = line[ink.left() + x] >= 128;
    }
  }

  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_;
  int height_;
  std::vector<bool> bits_;
};

void drawOverload(Frame& frame) {
  const int length = kWordBottom - kWordTop + 1;     // 75 rows
  const int thickness = kWordRight - kWordLeft + 1;  // 12 columns
  const WordMask mask(QStringLiteral("Overload"), length, thickness);
  // Upright mask pixel (u, v): u runs along the word, v down from the letters' tops.
  for (int v = 0; v < thickness; ++v) {
    for (int u = 0; u < length; ++u) {
      if (mask.ink(u, v)) put(frame, kWordLeft + v, kWordBottom - u, kRed);
    }
  }
}

}  // namespace

GifPicture drawMeter() {
  GifPicture meter;
  meter.width = kWidth;
  meter.height = kHeight;
  meter.palette = meterPalette();
  meter.delayCentiseconds = kDelayCentiseconds;
  meter.loops = true;
  meter.transparentIndex = -1;

  std::vector<Frame> shown;  // frames 0..8
  for (int lit = 0; lit <= kLamps; ++lit) {
    Frame frame = sunkPanel();
    drawLamps(frame, lit);
    shown.push_back(std::move(frame));
  }
  Frame overload = shown.back();
  drawOverload(overload);
  shown.push_back(std::move(overload));

  meter.frames = shown;
  for (int k = kLamps; meter.frames.size() < kFrames; --k) meter.frames.push_back(shown[static_cast<std::size_t>(k)]);
  return meter;
}
