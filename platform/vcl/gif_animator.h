// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shows one chosen frame of a multi-frame GIF picture, unscaled, with its
// top-left corner at the control's top-left corner. It never changes frame
// by itself. The frame shown stays on screen whenever the window repaints.
// While every frame is opaque and covers the whole control, what lies
// beneath is not painted when the control repaints (nothing of it shows),
// and a repaint of the window beneath leaves the control as it is.

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QPaintEvent;
class QResizeEvent;

class TRxGIFAnimator : public QWidget {
 public:
  explicit TRxGIFAnimator(QWidget* parent = nullptr);

  // Reads every frame of the GIF picture at `path` (a file, or a Qt resource
  // such as ":/meter.gif") and shows frame 0. On failure it writes the reason
  // on stderr, keeps no picture and returns false.
  bool LoadFromFile(const QString& path);

  std::int32_t FrameCount() const;
  std::int32_t FrameIndex() const;
  // Takes frame n only when 0 <= n < FrameCount() and n differs from the
  // current frame, and then marks the control for repainting; the new frame
  // shows at the next paint. Any other value changes nothing.
  void SetFrameIndex(std::int32_t n);

  // On (the default): the control takes the picture's size when it loads.
  bool AutoSize() const;
  void SetAutoSize(bool on);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize PictureSize() const;
  // Tells the window whether the control hides what lies beneath it.
  void UpdateOpaque();

  std::vector<QImage> frames_;
  std::int32_t frameIndex_ = 0;
  bool autoSize_ = true;
  bool framesOpaque_ = false;  // no frame has a transparent pixel
};
