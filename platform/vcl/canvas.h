// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drawing surface with a pen and a brush, painting single pixels the way
// the scope expects them:
//  - Rectangle(x1, y1, x2, y2) paints x from x1 to x2 - 1 and y from y1 to
//    y2 - 1: the outermost one-pixel ring in the pen's colour, the inside in
//    the brush's colour. An empty range (x2 <= x1 or y2 <= y1) paints nothing.
//  - MoveTo(x, y) sets the current point and paints nothing.
//  - LineTo(x, y) paints a one-pixel line in the pen's colour from the current
//    point up to (x, y), leaving (x, y) itself unpainted, and makes (x, y) the
//    current point. A line to the current point paints nothing.
// Coordinates are pixels of the surface, (0, 0) at its top-left corner;
// whatever falls outside the surface is clipped away. The canvas remembers
// the smallest rectangle that holds everything painted since TakePainted(),
// and whether one rectangle has covered the whole surface since TakeCovered().

#include "platform/vcl/colors.h"

#include <QImage>
#include <QRect>
#include <QRgb>

struct TPen {
  TColor Color = clBlack;  // one pixel wide, solid, copies its colour
};

struct TBrush {
  TColor Color = clWhite;  // solid fill
};

class TCanvas {
 public:
  // The surface must stay alive as long as the canvas; it may be replaced by
  // assignment (another size) between calls. Painted pixels are opaque.
  explicit TCanvas(QImage& surface);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;

  void Rectangle(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);

  // The area painted since the last call (empty if nothing was), and forgets it.
  QRect TakePainted();
  // Whether a Rectangle has painted every pixel of the surface since the
  // last call, and forgets it.
  bool TakeCovered();

 private:
  // Fills the pixels left <= x < right, top <= y < bottom, clipped to the surface.
  void FillArea(long long left, long long top, long long right, long long bottom, QRgb colour);
  void MarkPainted(int left, int top, int right, int bottom);

  QImage& surface_;
  int penX_ = 0;
  int penY_ = 0;
  QRect painted_;
  bool covered_ = false;
};
