// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A horizontal slider without tick marks. Its position is always an integer
// from Min to Max: any value set is clamped into the range, and a new range
// clamps the position. The arrow keys move it by LineSize (1), the page keys
// by PageSize (2). The range starts as 0 to 10 with the position at 0.

#include <QSlider>

class TTrackBar : public QSlider {
 public:
  explicit TTrackBar(QWidget* parent = nullptr);

  // Place and size in the parent's client pixels.
  void SetBounds(int left, int top, int width, int height);

  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  // A minimum above the maximum raises the maximum to it, and the other way
  // round.
  void SetMin(int min) { setMinimum(min); }
  void SetMax(int max) { setMaximum(max); }
  void SetRange(int min, int max) { setRange(min, max); }

  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }

  int LineSize() const { return singleStep(); }
  void SetLineSize(int size) { setSingleStep(size); }
  int PageSize() const { return pageStep(); }
  void SetPageSize(int size) { setPageStep(size); }
};
