// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/testing/drawing_test_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>

// Supports drawing tests with a window of known pixels and ways to read back what the screen
// shows. The constructor places the parts by the given layout, and paintEvent fills the rest from
// Background, the same function that tests compare against. Waiting works by polling: ShowAndWait
// looks for a background pixel on screen, RepaintsDone for a paint event counted on the cover.
std::vector<QImage> ReadGifFrames(const QString& path) {
  QImageReader reader(path, "gif");
  std::vector<QImage> frames;
  QImage frame;
  while (reader.read(&frame)) frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
  return frames;
}

PaintCounter::PaintCounter(QWidget* widget) { widget->installEventFilter(this); }

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) ++paints;
  // False lets the event go on to the widget, which still paints as usual.
  return false;
}

DrawingTestWindow::DrawingTestWindow(const DrawingTestLayout& given) : parts(given) {
  setFixedSize(parts.client);
  box = new TPaintBox(this);
  box->setGeometry(parts.box);
  cover = new QWidget(this);  // created after the box, so stacked above it
  cover->setGeometry(parts.cover);
  cover->setAutoFillBackground(true);
  QPalette palette = cover->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(kCoverColour));
  cover->setPalette(palette);
  meter = new TRxGIFAnimator(this);
  meter->move(parts.meterAt);
}

// Red stays within 40 to 89, green within 100 to 159 and blue within 200 to 239; point (1, 1)
// gives (41, 101, 202).
QRgb DrawingTestWindow::Background(int x, int y) { return qRgb(40 + x % 50, 100 + y % 60, 200 + (x + y) % 40); }

bool DrawingTestWindow::ShowAndWait() {
  show();
  if (!QTest::qWaitForWindowExposed(this)) return false;
  // The first paint has reached the screen once its background is there.
  return QTest::qWaitFor([this] { return Shown().pixel(1, 1) == Background(1, 1); });
}

QImage DrawingTestWindow::Shown() const {
  return QGuiApplication::primaryScreen()->grabWindow(winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool DrawingTestWindow::ShowsPicture(QPoint at, const QImage& picture) const {
  return Shown().copy(QRect(at, picture.size())) == picture.convertToFormat(QImage::Format_RGB32);
}

bool DrawingTestWindow::RepaintsDone() {
  // Installed before the update is asked for, so that its paint cannot be missed. Qt drops the
  // filter when the counter goes out of scope.
  PaintCounter coverPaints(cover);
  cover->update();
  return QTest::qWaitFor([&] { return coverPaints.paints > 0; });
}

void DrawingTestWindow::paintEvent(QPaintEvent*) {
  QImage background(size(), QImage::Format_RGB32);
  for (int y = 0; y < height(); ++y)
    for (int x = 0; x < width(); ++x) background.setPixel(x, y, Background(x, y));
  QPainter(this).drawImage(0, 0, background);
}
