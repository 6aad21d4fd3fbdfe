// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A windowless drawing box: a rectangle of the window that a program paints
// through its Canvas(), in the box's own pixel coordinates.
//
// The box keeps no picture of its own. What the canvas paints lands on the
// box's surface and is shown by Flush(), at once (a synchronous repaint). It
// stays on screen until the window repaints that area for any other reason;
// then the window beneath shows through again, and the surface forgets what
// was painted there. Widgets stacked above the box stay on top of its drawing.
// While the canvas has painted the whole box, nothing beneath it shows, so
// Flush() tells the window not to paint what lies there.

#include "platform/vcl/canvas.h"

#include <QImage>
#include <QSize>
#include <QWidget>

class QPaintEvent;

class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent = nullptr);

  int Width() const;   // pixels
  int Height() const;  // pixels
  TCanvas& Canvas();   // sized to the box

  // Shows at once what the canvas painted since the last Flush(); does
  // nothing if it painted nothing or the box is not visible.
  void Flush();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FitSurface();

  QImage surface_;     // transparent where nothing is painted
  QSize surfaceSize_;  // the box's size when the surface was made (a null image has none)
  TCanvas canvas_;
  bool flushing_ = false;
};
