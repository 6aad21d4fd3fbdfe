// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/screenshot_compare.h"

#include <cstdlib>

namespace {

// Compares two pictures pixel by pixel and judges the text areas by looser rules.
// CompareScreenshot brings both to one format, stops when the sizes differ, then marks each
// differing pixel and counts those outside the text. CheckText then takes one area at a time:
// whether ink is present in both or neither, how far its box has moved, and how many pixels
// differ. It returns the first fault it meets, or an empty string.
bool InAny(std::span<const TextArea> areas, int x, int y) {
  for (const TextArea& area : areas)
    if (area.rect.contains(x, y)) return true;
  return false;
}

// The smallest box around the pixels that are not the area's fill; null
// when there are none.
QRect InkedBox(const QImage& image, const TextArea& area) {
  // The box starts null, and uniting a null box with a pixel gives that pixel alone, so the first
  // inked pixel sets the box. The mask below leaves alpha out of the comparison.
  QRect box;
  for (int y = area.rect.top(); y <= area.rect.bottom(); ++y)
    for (int x = area.rect.left(); x <= area.rect.right(); ++x)
      if ((image.pixel(x, y) & 0xffffff) != (area.fill & 0xffffff)) box |= QRect(x, y, 1, 1);
  return box;
}

std::string Describe(QRect r) {
  if (r.isNull()) return "no text";
  return "text at x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
         ".." + std::to_string(r.bottom());
}

std::string CheckText(const QImage& actual, const QImage& reference, const TextArea& area, TextTolerance tolerance) {
  const QRect inked = InkedBox(actual, area);
  const QRect expected = InkedBox(reference, area);
  const std::string where =
      "text area at (" + std::to_string(area.rect.x()) + ", " + std::to_string(area.rect.y()) + "): ";
  if (inked.isNull() != expected.isNull()) return where + Describe(inked) + ", reference has " + Describe(expected);
  if (!inked.isNull()) {
    // The edge that moved furthest decides: a box at x 30..59 in the reference and 36..65 in the
    // picture gives 6.
    const int shift = std::max({std::abs(inked.left() - expected.left()), std::abs(inked.right() - expected.right()),
                                std::abs(inked.top() - expected.top()), std::abs(inked.bottom() - expected.bottom())});
    if (shift > tolerance.shiftPixels) return where + Describe(inked) + ", reference has " + Describe(expected);
  }
  int differing = 0;
  for (int y = area.rect.top(); y <= area.rect.bottom(); ++y)
    for (int x = area.rect.left(); x <= area.rect.right(); ++x)
      if (actual.pixel(x, y) != reference.pixel(x, y)) ++differing;
  const int area_pixels = area.rect.width() * area.rect.height();
  // Multiplying instead of dividing avoids rounding. For an area of 60 x 17 = 1020 pixels and 10
  // percent, 102 differing pixels still pass and 103 do not.
  if (differing * 100 > tolerance.differingPercent * area_pixels)
    return where + std::to_string(differing) + " of " + std::to_string(area_pixels) + " pixels differ";
  return {};
}

}  // namespace

ScreenshotDifference CompareScreenshot(const QImage& actualIn, const QImage& referenceIn,
                                       std::span<const TextArea> text, TextTolerance tolerance) {
  ScreenshotDifference result;
  const QImage actual = actualIn.convertToFormat(QImage::Format_RGB32);
  const QImage reference = referenceIn.convertToFormat(QImage::Format_RGB32);
  // Two null pictures have equal sizes, so the null check is what keeps them from passing as the
  // same.
  if (actual.size() != reference.size() || actual.isNull()) {
    result.sameSize = false;
    return result;
  }
  // QImage shares its pixels until one copy is written to, so painting on `marked` leaves
  // `reference` unchanged for the comparisons that follow.
  result.marked = reference;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      if (actual.pixel(x, y) == reference.pixel(x, y)) continue;
      result.marked.setPixel(x, y, qRgb(255, 0, 0));
      if (!InAny(text, x, y)) ++result.pixelsOutsideText;
    }
  for (const TextArea& area : text) {
    const std::string fault = CheckText(actual, reference, area, tolerance);
    if (!fault.empty()) result.textFaults.push_back(fault);
  }
  return result;
}
