// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support: a stand-in main window laid out as the scope needs it, with a
// background whose every pixel is known, so tests can read back what the
// window really shows. Its parts lie where the layout it is given puts them:
// the program's tests give it the main window's, the widget tests here
// (which cannot see the program) a stand-in of their own.

#include "platform/vcl/gif_animator.h"
#include "platform/vcl/paint_box.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

class QEvent;
class QPaintEvent;

// Every frame of a GIF picture as Qt's reader gives it, in 32-bit RGB.
std::vector<QImage> ReadGifFrames(const QString& path);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget);
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Where the window's parts lie, in pixels of its client area.
struct DrawingTestLayout {
  QSize client;    // the window's client area
  QRect box;       // the drawing box
  QRect cover;     // a solid widget stacked above the box's top row
  QPoint meterAt;  // the GIF frame control (AutoSize)
};

class DrawingTestWindow : public QWidget {
 public:
  // The widget tests' stand-in, the figures their pixels are written for: a
  // 209 x 89 box, a cover over its top row in box columns 0 .. 64 (where the
  // main window's "Graph ?" switch lies), the meter right of the box.
  static constexpr DrawingTestLayout kStandIn{{330, 274}, {80, 184, 209, 89}, {80, 168, 65, 17}, {296, 184}};
  static constexpr QRgb kCoverColour = 0xFFFF00FF;

  explicit DrawingTestWindow(const DrawingTestLayout& given = kStandIn);

  // The background's colour at a point of the window.
  static QRgb Background(int x, int y);

  // Shows the window and waits until its first paint is on screen.
  [[nodiscard]] bool ShowAndWait();
  // The window's pixels as the screen shows them now (no repaint happens).
  QImage Shown() const;
  // Whether the window shows `picture` with its top-left corner at `at`.
  bool ShowsPicture(QPoint at, const QImage& picture) const;
  // Asks for a repaint (of the cover) and waits until it is on screen; any
  // repaint asked for before went with it.
  [[nodiscard]] bool RepaintsDone();

  const DrawingTestLayout parts;
  TPaintBox* box;
  QWidget* cover;
  TRxGIFAnimator* meter;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
