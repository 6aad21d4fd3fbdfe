// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/paint_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent), canvas_(surface_) {}

int TPaintBox::Width() const { return width(); }

int TPaintBox::Height() const { return height(); }

TCanvas& TPaintBox::Canvas() {
  FitSurface();
  return canvas_;
}

void TPaintBox::Flush() {
  const QRect painted = canvas_.TakePainted();
  if (painted.isEmpty()) return;
  const bool opaque = canvas_.TakeCovered();
  flushing_ = true;
  if (opaque) setAttribute(Qt::WA_OpaquePaintEvent, true);
  repaint(painted);
  if (opaque) setAttribute(Qt::WA_OpaquePaintEvent, false);
  flushing_ = false;
}

void TPaintBox::paintEvent(QPaintEvent* event) {
  FitSurface();
  if (flushing_) {
    QPainter painter(this);
    // Every pixel painted: copying them gives what blending them would.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& area : event->region()) painter.drawImage(area.topLeft(), surface_, area);
    return;
  }
  // Any other repaint: the window beneath shows here again, so the drawing
  // in this area is gone for good (and the box no longer painted all over).
  canvas_.TakeCovered();
  for (const QRect& area : event->region()) {
    const QRect inside = area & surface_.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      auto* const row = reinterpret_cast<QRgb*>(surface_.scanLine(y));
      std::fill(row + inside.left(), row + inside.right() + 1, QRgb{0});
    }
  }
}

void TPaintBox::FitSurface() {
  if (surfaceSize_ == size()) return;
  surfaceSize_ = size();
  surface_ = QImage(surfaceSize_, QImage::Format_ARGB32_Premultiplied);
  surface_.fill(Qt::transparent);
  canvas_.TakePainted();
  canvas_.TakeCovered();
}
