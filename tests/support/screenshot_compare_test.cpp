// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/screenshot_compare.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks CompareScreenshot by drawing a small picture, altering a copy of it and comparing that
// with the unaltered drawing. Each case holds one alteration and whether the result should be
// acceptable. The only text area is the caption box, so a change elsewhere counts as outside the
// text.
constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr QRgb kYellow = qRgb(255, 255, 0);
const TextArea kCaption{QRect(20, 10, 60, 17), kNavy};

// A small picture: a grey field with a navy caption box holding a yellow
// "word" (a bar 30 x 7 at x 30), the way a switch shows its caption.
QImage Picture(const std::function<void(QImage&)>& change = {}) {
  QImage image(100, 40, QImage::Format_RGB32);
  image.fill(qRgb(90, 90, 90));
  QPainter painter(&image);
  painter.fillRect(kCaption.rect, kNavy);
  painter.fillRect(QRect(30, 15, 30, 7), kYellow);
  // The painter has to end here, because a change may open its own painter on the image and only
  // one can be active at a time.
  painter.end();
  if (change) change(image);
  return image;
}

struct Case {
  const char* name;
  std::function<void(QImage&)> change;
  bool acceptable;
};

class CompareScreenshotTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompareScreenshotTest, ToleratesOnlySmallTextDifferences) {
  const ScreenshotDifference d = CompareScreenshot(Picture(GetParam().change), Picture(), std::span(&kCaption, 1));
  EXPECT_EQ(d.acceptable(), GetParam().acceptable)
      << d.pixelsOutsideText << " pixels outside text; " << (d.textFaults.empty() ? "" : d.textFaults.front());
}

// TextInAnotherColour leaves the inked box where it was but alters 30 x 7 = 210 of the area's 1020
// pixels, so the share of differing pixels is what rejects it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareScreenshotTest,
    ::testing::Values(Case{"Same", {}, true},
                      Case{"OnePixelOutsideText", [](QImage& i) { i.setPixel(5, 5, qRgb(91, 90, 90)); }, false},
                      Case{"GlyphEdgesRenderedDifferently",
                           [](QImage& i) {
                             // The recoloured left edge still counts as ink, so the box keeps its
                             // left side. The extra pixel at x 61 moves the right edge from 59 by
                             // 2, just within the default tolerance, and only 8 pixels differ in
                             // all.
                             for (int y = 15; y < 22; ++y) i.setPixel(30, y, qRgb(200, 200, 40));
                             i.setPixel(61, 18, qRgb(120, 120, 60));
                           },
                           true},
                      Case{"TextMovedRight",
                           [](QImage& i) {
                             QPainter painter(&i);
                             painter.fillRect(kCaption.rect, kNavy);
                             // The bar moves by 6, which alters 2 * 6 * 7 = 84 pixels. That is
                             // below the 102 allowed, so it is the shift of the box that makes
                             // this case fail.
                             painter.fillRect(QRect(36, 15, 30, 7), kYellow);
                           },
                           false},
                      Case{"TextMissing", [](QImage& i) { QPainter(&i).fillRect(kCaption.rect, kNavy); }, false},
                      Case{"TextInAnotherColour",
                           [](QImage& i) { QPainter(&i).fillRect(QRect(30, 15, 30, 7), Qt::white); }, false},
                      Case{"WrongSize", [](QImage& i) { i = i.copy(0, 0, 99, 40); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
