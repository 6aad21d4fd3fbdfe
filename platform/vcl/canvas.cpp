// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

__extension__ using Wide = __int128;  // room for products of two 33-bit distances

QRgb Opaque(TColor colour) { return 0xFF000000u | colour; }

// The steps t (0 <= t < length) of a line along one axis, from `start` in
// direction `step` (+1 or -1), whose coordinate lies within 0 .. size - 1.
struct StepRange {
  long long first;
  long long last;  // first > last: no step inside
};

StepRange StepsInside(long long start, int step, long long length, int size) {
  long long first = 0;
  long long last = length - 1;
  if (step > 0) {
    first = std::max(first, -start);
    last = std::min(last, size - 1 - start);
  } else {
    first = std::max(first, start - (size - 1));
    last = std::min(last, start);
  }
  return {first, last};
}

}  // namespace

TCanvas::TCanvas(QImage& surface) : surface_(surface) {}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  const QRgb pen = Opaque(Pen.Color);
  const long long left = x1, top = y1, right = x2, bottom = y2;
  FillArea(left, top, right, top + 1, pen);
  FillArea(left, bottom - 1, right, bottom, pen);
  FillArea(left, top + 1, left + 1, bottom - 1, pen);
  FillArea(right - 1, top + 1, right, bottom - 1, pen);
  FillArea(left + 1, top + 1, right - 1, bottom - 1, Opaque(Brush.Color));
  if (!surface_.isNull() && left <= 0 && top <= 0 && right >= surface_.width() && bottom >= surface_.height()) {
    covered_ = true;
  }
}

void TCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
  const long long dx = static_cast<long long>(x) - penX_;
  const long long dy = static_cast<long long>(y) - penY_;
  const bool alongX = std::llabs(dx) >= std::llabs(dy);
  // The major axis advances one pixel a step; the minor one follows the
  // exact line, rounded to the nearer pixel (halves away from the start).
  const long long length = alongX ? std::llabs(dx) : std::llabs(dy);
  const long long minorDistance = alongX ? std::llabs(dy) : std::llabs(dx);
  const long long majorStart = alongX ? penX_ : penY_;
  const long long minorStart = alongX ? penY_ : penX_;
  const int majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
  const int minorStep = (alongX ? dy : dx) < 0 ? -1 : 1;
  const int majorSize = alongX ? surface_.width() : surface_.height();
  const int minorSize = alongX ? surface_.height() : surface_.width();
  const int fromX = penX_, fromY = penY_;
  penX_ = x;
  penY_ = y;
  if (length == 0 || surface_.isNull()) return;
  if (minorDistance == 0) {                                       // straight across or down: one strip of pixels
    const long long end = majorStart + majorStep * (length - 1);  // the last pixel painted
    const long long low = std::min(majorStart, end), high = std::max(majorStart, end) + 1;
    if (alongX) FillArea(low, fromY, high, fromY + 1LL, Opaque(Pen.Color));
    else FillArea(fromX, low, fromX + 1LL, high, Opaque(Pen.Color));
    return;
  }

  const StepRange steps = StepsInside(majorStart, majorStep, length, majorSize);
  if (steps.first > steps.last) return;
  // Minor offset at step t: floor((2 t minorDistance + length) / (2 length)),
  // kept as quotient and remainder and advanced without division.
  const Wide numerator = Wide{2} * steps.first * minorDistance + length;
  auto offset = static_cast<long long>(numerator / (Wide{2} * length));
  auto remainder = static_cast<long long>(numerator % (Wide{2} * length));

  auto* const bits = reinterpret_cast<QRgb*>(surface_.bits());
  const long long stride = surface_.bytesPerLine() / static_cast<long long>(sizeof(QRgb));
  const QRgb pen = Opaque(Pen.Color);
  int left = surface_.width(), top = surface_.height(), right = 0, bottom = 0;
  for (long long t = steps.first; t <= steps.last; ++t) {
    const long long major = majorStart + majorStep * t;
    const long long minor = minorStart + minorStep * offset;
    if (minor >= 0 && minor < minorSize) {
      const int px = static_cast<int>(alongX ? major : minor);
      const int py = static_cast<int>(alongX ? minor : major);
      bits[py * stride + px] = pen;
      left = std::min(left, px);
      right = std::max(right, px + 1);
      top = std::min(top, py);
      bottom = std::max(bottom, py + 1);
    }
    remainder += 2 * minorDistance;
    if (remainder >= 2 * length) {
      remainder -= 2 * length;
      ++offset;
    }
  }
  if (left < right) MarkPainted(left, top, right, bottom);
}

QRect TCanvas::TakePainted() {
  const QRect painted = painted_;
  painted_ = QRect();
  return painted;
}

bool TCanvas::TakeCovered() {
  const bool covered = covered_;
  covered_ = false;
  return covered;
}

void TCanvas::FillArea(long long left, long long top, long long right, long long bottom, QRgb colour) {
  const int l = static_cast<int>(std::clamp<long long>(left, 0, surface_.width()));
  const int r = static_cast<int>(std::clamp<long long>(right, 0, surface_.width()));
  const int t = static_cast<int>(std::clamp<long long>(top, 0, surface_.height()));
  const int b = static_cast<int>(std::clamp<long long>(bottom, 0, surface_.height()));
  if (l >= r || t >= b) return;
  auto* const bits = reinterpret_cast<QRgb*>(surface_.bits());
  const qsizetype stride = surface_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  QRgb* row = bits + t * stride;
  if (r - l == 1) {  // a column, as the scope's strokes are
    for (int y = t; y < b; ++y, row += stride) row[l] = colour;
  } else {  // one row filled, then copied (copying runs wider than filling)
    std::fill(row + l, row + r, colour);
    const QRgb* const first = row + l;
    for (int y = t + 1; y < b; ++y) {
      row += stride;
      std::memcpy(row + l, first, static_cast<std::size_t>(r - l) * sizeof(QRgb));
    }
  }
  MarkPainted(l, t, r, b);
}

void TCanvas::MarkPainted(int left, int top, int right, int bottom) {
  painted_ |= QRect(left, top, right - left, bottom - top);
}
