#pragma once
// Test support: a stand-in main window laid out as the scope needs it, with a
// background whose every pixel is known, so tests can read back what the
// window really shows.
//   box    (80, 184) 209 x 89, the drawing box
//   cover  (80, 168) 65 x 17, a solid widget stacked above the box's top row
//          in box columns 0 .. 64, where the "Graph ?" switch lies
//   meter  (296, 184), the GIF frame control (AutoSize)

#include "platform/vcl/gif_animator.h"
#include "platform/vcl/paint_box.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRgb>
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

class DrawingTestWindow : public QWidget {
 public:
  static constexpr QPoint kBoxAt{80, 184};
  static constexpr QPoint kMeterAt{296, 184};
  static constexpr QRgb kCoverColour = 0xFFFF00FF;

  DrawingTestWindow();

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

  TPaintBox* box;
  QWidget* cover;
  TRxGIFAnimator* meter;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
