// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/track_bar.h"

// Gives QSlider its starting values; range and position live in the base class, whose setters do
// the clamping.
TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  setRange(0, 10);
  setValue(0);
  setSingleStep(1);
  setPageStep(2);
  setFocusPolicy(Qt::StrongFocus);
}

void TTrackBar::SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
