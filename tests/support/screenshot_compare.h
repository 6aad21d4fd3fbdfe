// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Compares a picture of the window with a stored reference: every pixel
// must be the same, except in the given text areas, where font rendering may
// differ a little from one machine's fonts to another's. There the text must
// still stand in the same place (its inked box within a few pixels) and
// differ in only a small share of the area's pixels.

#include <QImage>
#include <QRect>
#include <QRgb>

#include <span>
#include <string>
#include <vector>

struct TextArea {
  QRect rect;  // in the picture's pixels
  QRgb fill;   // the background the text is written on
};

struct TextTolerance {
  int shiftPixels = 2;        // how far each edge of the inked box may move
  int differingPercent = 10;  // share of the area's pixels that may differ
};

struct ScreenshotDifference {
  bool sameSize = true;
  int pixelsOutsideText = 0;            // differing pixels outside every text area
  std::vector<std::string> textFaults;  // one line per text area out of tolerance
  QImage marked;                        // the reference with differing pixels in red
  bool acceptable() const { return sameSize && pixelsOutsideText == 0 && textFaults.empty(); }
};

ScreenshotDifference CompareScreenshot(const QImage& actual, const QImage& reference, std::span<const TextArea> text,
                                       TextTolerance tolerance = {});
