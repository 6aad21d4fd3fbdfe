// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/gif_animator.h"

#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

// Keeps every frame of a GIF decoded in memory, paints the chosen one, and tells Qt when the
// control fully hides what lies beneath. LoadFromFile converts all frames to 32-bit pixels, which
// this check needs because it reads rows as QRgb. The result is kept in framesOpaque_, and
// UpdateOpaque combines it with the control's size after each load and resize.
bool Opaque(const QImage& frame) {
  for (int y = 0; y < frame.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    if (!std::all_of(row, row + frame.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; })) return false;
  }
  return true;
}

}  // namespace

TRxGIFAnimator::TRxGIFAnimator(QWidget* parent) : QWidget(parent) {}

bool TRxGIFAnimator::LoadFromFile(const QString& path) {
  // The old picture goes before the reading starts, so a failed load leaves none behind.
  frames_.clear();
  frameIndex_ = 0;
  update();
  QImageReader reader(path, "gif");
  QImage frame;
  // Ends after the last frame or at the first one that cannot be read. The load fails only if
  // there was no frame at all.
  while (reader.read(&frame)) {
    // Premultiplied ARGB paints fastest and keeps any transparent colour.
    frames_.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  framesOpaque_ = std::all_of(frames_.begin(), frames_.end(), Opaque);
  if (frames_.empty()) {
    UpdateOpaque();
    std::fprintf(stderr, "quarvel: cannot read the GIF picture \"%s\": %s\n", qUtf8Printable(path),
                 qUtf8Printable(reader.errorString()));
    return false;
  }
  if (autoSize_) resize(PictureSize());
  // Needed even after resize(), which sends no resize event at once to a hidden control, and none
  // when the size stays the same.
  UpdateOpaque();
  updateGeometry();
  return true;
}

std::int32_t TRxGIFAnimator::FrameCount() const { return static_cast<std::int32_t>(frames_.size()); }

std::int32_t TRxGIFAnimator::FrameIndex() const { return frameIndex_; }

void TRxGIFAnimator::SetFrameIndex(std::int32_t n) {
  // Without a picture FrameCount() is 0, so every n is refused.
  if (n < 0 || n >= FrameCount() || n == frameIndex_) return;
  frameIndex_ = n;
  update();
}

bool TRxGIFAnimator::AutoSize() const { return autoSize_; }

void TRxGIFAnimator::SetAutoSize(bool on) {
  autoSize_ = on;
  if (autoSize_ && !frames_.empty()) resize(PictureSize());
}

QSize TRxGIFAnimator::sizeHint() const { return frames_.empty() ? QWidget::sizeHint() : PictureSize(); }

void TRxGIFAnimator::paintEvent(QPaintEvent*) {
  if (frames_.empty()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, frames_[static_cast<std::size_t>(frameIndex_)]);
}

void TRxGIFAnimator::resizeEvent(QResizeEvent*) { UpdateOpaque(); }

QSize TRxGIFAnimator::PictureSize() const { return frames_.front().size(); }

void TRxGIFAnimator::UpdateOpaque() {
  // True when the control is neither wider nor taller than the picture. A 31 x 86 picture covers a
  // 20 x 40 control, but for 50 x 40 the larger sides give 50 x 86, so it does not.
  const bool covered = !frames_.empty() && PictureSize().expandedTo(size()) == PictureSize();
  setAttribute(Qt::WA_OpaquePaintEvent, framesOpaque_ && covered);
}
