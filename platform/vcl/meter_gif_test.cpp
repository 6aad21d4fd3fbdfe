// SPDX-License-Identifier: GPL-3.0-or-later
// The level meter's picture, read from the committed file: its GIF layout,
// and every frame's pixels against the meter's description.
#include "platform/vcl/testing/drawing_test_window.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr int kWidth = 31;
constexpr int kHeight = 86;
constexpr int kFrames = 16;

QByteArray MeterBytes() {
  QFile file(QUARVEL_METER_GIF);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int Word(const QByteArray& bytes, qsizetype at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}
int Byte(const QByteArray& bytes, qsizetype at) { return static_cast<std::uint8_t>(bytes[at]); }

// What the file's blocks say about each frame.
struct FrameBlocks {
  int left = -1, top = -1, width = -1, height = -1;
  bool localTable = true;
  bool control = false;  // a graphic control extension came before the frame
  bool transparent = true;
  int delay = -1;  // hundredths of a second
};

// Walks the blocks after the header and the global colour table; false if the
// walk runs off the end before the trailer.
bool WalkFrames(const QByteArray& bytes, qsizetype at, std::vector<FrameBlocks>& frames) {
  auto skipSubBlocks = [&] {
    while (at < bytes.size() && Byte(bytes, at) != 0) at += 1 + Byte(bytes, at);
    ++at;
  };
  FrameBlocks next;
  while (at < bytes.size()) {
    const int introducer = Byte(bytes, at);
    if (introducer == 0x3B) return true;
    if (introducer == 0x21 && at + 1 < bytes.size() && Byte(bytes, at + 1) == 0xF9) {
      if (at + 8 > bytes.size()) return false;
      next.control = true;
      next.transparent = (Byte(bytes, at + 3) & 0x01) != 0;
      next.delay = Word(bytes, at + 4);
      at += 2;
      skipSubBlocks();
    } else if (introducer == 0x21) {
      at += 2;
      skipSubBlocks();
    } else if (introducer == 0x2C) {
      if (at + 11 > bytes.size()) return false;
      next.left = Word(bytes, at + 1);
      next.top = Word(bytes, at + 3);
      next.width = Word(bytes, at + 5);
      next.height = Word(bytes, at + 7);
      next.localTable = (Byte(bytes, at + 9) & 0x80) != 0;
      if (next.localTable) return false;  // its size is not walked here
      at += 11;                           // then the code size byte, then the data
      skipSubBlocks();
      frames.push_back(next);
      next = FrameBlocks();
    } else {
      return false;
    }
  }
  return false;
}

TEST(MeterPicture, IsAGif89aOf31By86With128GlobalColours) {
  const QByteArray bytes = MeterBytes();
  ASSERT_GE(bytes.size(), 13) << QUARVEL_METER_GIF;
  EXPECT_EQ(bytes.left(6), QByteArray("GIF89a"));
  EXPECT_EQ(Word(bytes, 6), kWidth);
  EXPECT_EQ(Word(bytes, 8), kHeight);
  const int packed = Byte(bytes, 10);
  EXPECT_TRUE(packed & 0x80) << "a global colour table";
  EXPECT_EQ(2 << (packed & 0x07), 128) << "entries in the global colour table";
}

TEST(MeterPicture, EveryFrameCoversThePictureOpaqueWithDelay12) {
  const QByteArray bytes = MeterBytes();
  ASSERT_GE(bytes.size(), 13);
  std::vector<FrameBlocks> frames;
  const qsizetype tableBytes = (Byte(bytes, 10) & 0x80) ? 3 * (2 << (Byte(bytes, 10) & 0x07)) : 0;
  ASSERT_TRUE(WalkFrames(bytes, 13 + tableBytes, frames));
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameBlocks& f = frames[i];
    EXPECT_EQ(f.left, 0) << "frame " << i;
    EXPECT_EQ(f.top, 0) << "frame " << i;
    EXPECT_EQ(f.width, kWidth) << "frame " << i;
    EXPECT_EQ(f.height, kHeight) << "frame " << i;
    EXPECT_FALSE(f.localTable) << "frame " << i;
    EXPECT_TRUE(f.control) << "frame " << i;
    EXPECT_FALSE(f.transparent) << "frame " << i;
    EXPECT_EQ(f.delay, 12) << "frame " << i;
  }
}

std::vector<QImage> ReadFrames() { return ReadGifFrames(QUARVEL_METER_GIF); }

// The colours a pixel of frame k may have, by the meter's description.
// Where the description leaves a choice (the corner where the top and left
// shadows meet, the corners where a bevel's light and dark sides meet, the
// row just above the top lamp), both candidates are allowed.
constexpr std::array<int, 8> kShadow = {0, 12, 44, 96, 156, 204, 236, 248};
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlack = 0xFF000000;

using Colours = std::set<QRgb>;

QRgb Grey(int level) { return qRgb(level, level, level); }

// The white panel with its shadow along the top and left edges.
Colours Panel(int x, int y) {
  if (x < 8 && y < 8) return {Grey(kShadow[x]), Grey(kShadow[y])};
  if (y < 8) return {Grey(kShadow[y])};
  if (x < 8) return {Grey(kShadow[x])};
  return {Grey(255)};
}

// One lamp, 11 x 10: column 0 grey, then a 10 x 10 raised square with two
// bevel rings, light at the top and left, dark at the bottom and right,
// around an olive-yellow face.
Colours Lamp(int column, int row) {
  if (column == 0) return {Grey(124)};
  const int dx = column - 1, dy = row;
  const int ring = std::min({dx, dy, 9 - dx, 9 - dy});
  if (ring >= 2) return {qRgb(180, 180, 0)};
  const QRgb light = ring == 0 ? qRgb(160, 160, 116) : qRgb(184, 184, 92);
  const QRgb dark = ring == 0 ? qRgb(68, 68, 20) : qRgb(120, 120, 28);
  const bool lightSide = dx == ring || dy == ring;
  const bool darkSide = dx == 9 - ring || dy == 9 - ring;
  if (lightSide && darkSide) return {light, dark};
  return {lightSide ? light : dark};
}

Colours With(Colours colours, QRgb also) {
  colours.insert(also);
  return colours;
}

Colours AllowedAt(int frame, int x, int y) {
  const int lamps = std::min(frame, 7);
  if (x >= 20 && x <= 30) {
    for (int j = 1; j <= lamps; ++j) {  // lamp j fills rows 87 - 11j .. 96 - 11j
      const int top = 87 - 11 * j;
      if (y >= top && y <= top + 9) return Lamp(x - 20, y - top);
      if (y == top - 1) return j < lamps ? Colours{kBlack} : With(Panel(x, y), kBlack);
    }
  }
  if (frame == 8 && x >= 6 && x <= 17 && y >= 10 && y <= 84) return With(Panel(x, y), kRed);
  return Panel(x, y);
}

class MeterFrame : public testing::TestWithParam<int> {};

TEST_P(MeterFrame, MatchesItsDescriptionPixelByPixel) {
  const int k = GetParam();
  const std::vector<QImage> frames = ReadFrames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  const QImage& frame = frames[static_cast<std::size_t>(k)];
  ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const QRgb pixel = frame.pixel(x, y);
      if (!AllowedAt(k, x, y).contains(pixel) && ++wrong <= 20) {
        ADD_FAILURE() << "frame " << k << " pixel (" << x << ", " << y << ") is " << qRed(pixel) << "," << qGreen(pixel)
                      << "," << qBlue(pixel);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Shown, MeterFrame, testing::Range(0, 9));

TEST(MeterPicture, OverloadIsRedAndReadsUpwards) {
  const std::vector<QImage> frames = ReadFrames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  const QImage& frame = frames[8];
  // Per row, the leftmost red column (the side the letters' tops point to).
  std::vector<int> leftmost(kHeight, kWidth);
  QRect red;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (frame.pixel(x, y) == kRed) {
        leftmost[static_cast<std::size_t>(y)] = std::min(leftmost[static_cast<std::size_t>(y)], x);
        red |= QRect(x, y, 1, 1);
      }
  EXPECT_EQ(red, QRect(QPoint(6, 10), QPoint(17, 84))) << "the word's extent";
  ASSERT_FALSE(red.isEmpty());
  // Reading upwards, the capital O comes first, at the bottom, and stands
  // higher (reaches further left) than the small letters v and e after it.
  const int span = red.height();
  auto leftmostIn = [&](double from, double to) {  // fractions of the span from the bottom
    int column = kWidth;
    for (int y = red.bottom() - static_cast<int>(to * span); y <= red.bottom() - static_cast<int>(from * span); ++y)
      column = std::min(column, leftmost[static_cast<std::size_t>(y)]);
    return column;
  };
  EXPECT_LT(leftmostIn(0.0, 0.10), leftmostIn(0.15, 0.35));
}

TEST(MeterPicture, FramesNineToFifteenRepeatSevenDownToOne) {
  const std::vector<QImage> frames = ReadFrames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int k = 9; k < kFrames; ++k)
    EXPECT_EQ(frames[static_cast<std::size_t>(k)], frames[static_cast<std::size_t>(16 - k)])
        << "frame " << k << " against frame " << 16 - k;
}

}  // namespace
