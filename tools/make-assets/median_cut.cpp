// SPDX-License-Identifier: GPL-3.0-or-later
#include "median_cut.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// Reduces a list of colours to a small palette and finds the entry that stands for a given colour.
// The distinct colours lie in one array, and the boxes are index ranges of it: measuring a range
// tells which channel to split it by, splitting reorders only that range, and the mean of each
// final range becomes a palette entry. The nearest-entry search is separate and works on the
// finished palette.
int channel(QRgb colour, int which) {
  switch (which) {
    case 0:
      return qRed(colour);
    case 1:
      return qGreen(colour);
    default:
      return qBlue(colour);
  }
}

// A half-open range of the sorted array. The boxes never overlap and together cover it.
struct Box {
  std::size_t begin;
  std::size_t end;
  int widestChannel = 0;
  int range = 0;
};

Box measure(std::span<const QRgb> all, std::size_t begin, std::size_t end) {
  Box box{begin, end};
  for (int c = 0; c < 3; ++c) {
    int low = 255;
    int high = 0;
    for (std::size_t i = begin; i < end; ++i) {
      low = std::min(low, channel(all[i], c));
      high = std::max(high, channel(all[i], c));
    }
    // Strictly greater, so a tie goes to red, then green; a box of one colour keeps range 0.
    if (high - low > box.range) {
      box.range = high - low;
      box.widestChannel = c;
    }
  }
  return box;
}

QRgb meanColour(std::span<const QRgb> colours) {
  std::array<long long, 3> sum{};
  for (QRgb colour : colours) {
    for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += channel(colour, c);
  }
  // Adding n / 2 rounds to nearest: 10 and 13 give (23 + 1) / 2 = 12. An empty span would divide
  // by zero.
  const auto n = static_cast<long long>(colours.size());
  return qRgb(static_cast<int>((sum[0] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
              static_cast<int>((sum[2] + n / 2) / n));
}

}  // namespace

std::vector<QRgb> medianCutPalette(const std::vector<QRgb>& colours, std::size_t maxColours) {
  std::vector<QRgb> sorted(colours.begin(), colours.end());
  // Alpha is made opaque so that colours differing only in alpha merge below; how often a colour
  // occurs has no weight.
  for (QRgb& colour : sorted) colour = qRgb(qRed(colour), qGreen(colour), qBlue(colour));
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.empty() || maxColours == 0) return {};

  std::vector<Box> boxes{measure(sorted, 0, sorted.size())};
  while (boxes.size() < maxColours) {
    const auto widest =
        std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.range < b.range; });
    if (widest->range == 0) break;  // every box holds one colour
    // A copy, because the entry is overwritten before box.end is used for the second half.
    const Box box = *widest;
    const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::stable_sort(first, last,
                     [&](QRgb a, QRgb b) { return channel(a, box.widestChannel) < channel(b, box.widestChannel); });
    // A range above 0 means at least two colours, so neither half is empty: five split into two
    // and three.
    const std::size_t middle = box.begin + (box.end - box.begin) / 2;
    *widest = measure(sorted, box.begin, middle);
    boxes.push_back(measure(sorted, middle, box.end));
  }

  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.begin < b.begin; });
  std::vector<QRgb> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    palette.push_back(meanColour(std::span<const QRgb>(sorted).subspan(box.begin, box.end - box.begin)));
  }
  return palette;
}

std::uint8_t nearestIndex(const std::vector<QRgb>& palette, QRgb colour) {
  std::size_t best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry always
  // replaces it.
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = qRed(palette[i]) - qRed(colour);
    const int dg = qGreen(palette[i]) - qGreen(colour);
    const int db = qBlue(palette[i]) - qBlue(colour);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}
