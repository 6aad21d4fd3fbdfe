// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/image.h"

#include "platform/vcl/picture.h"

#include <QEvent>
#include <QPainter>

// Paints a loaded picture unscaled and can keep itself as large as its parent. While aligned, it
// watches the parent through an event filter and takes over its size at each resize.
TImage::TImage(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TImage::SetBounds(int left, int top, int width, int height) {
  if (align_ == alClient) return;
  setGeometry(left, top, width, height);
}

void TImage::SetAlign(TAlign align) {
  if (align == align_) return;
  // Removed before the alignment changes, or the parent's next resize would still stretch the
  // control.
  if (align_ == alClient && parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
  align_ = align;
  if (align_ == alClient && parentWidget() != nullptr) {
    parentWidget()->installEventFilter(this);
    FillParent();
  }
}

void TImage::FillParent() { setGeometry(parentWidget()->rect()); }

bool TImage::LoadPicture(const std::string& path) {
  QImage picture = ::LoadPicture(path);
  if (picture.isNull()) return false;
  picture_ = picture;
  update();
  return true;
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

bool TImage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FillParent();
  // The event is only observed, so the parent still handles its own resize.
  return QWidget::eventFilter(watched, event);
}
