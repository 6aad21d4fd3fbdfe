// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/bit_btn.h"

#include "platform/vcl/picture.h"

#include <QKeyEvent>
#include <QPainter>

// Mouse clicks, Space, Return and Enter all end in Qt's clicked signal, which the constructor
// forwards to OnClick if one is set. LoadGlyph replaces the picture only after a successful load,
// then asks for the repaint that shows it.
TBitBtn::TBitBtn(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

void TBitBtn::SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

bool TBitBtn::LoadGlyph(const std::string& path) {
  QImage picture = LoadPicture(path);
  if (picture.isNull()) return false;
  glyph_ = picture;
  update();
  return true;
}

QSize TBitBtn::sizeHint() const { return glyph_.isNull() ? QSize(75, 25) : glyph_.size(); }

void TBitBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int shift = isDown() ? 1 : 0;
  painter.drawImage(shift, shift, glyph_);
  if (hasFocus()) {
    // Yellow like the plates' lettering, so it shows on their dark faces.
    painter.setPen(QPen(QColor(255, 255, 0), 1, Qt::DotLine));
    // drawRect paints one pixel beyond the rectangle's width and height, hence -4: at 75 x 25 the
    // outline spans x 3 to 71 and y 3 to 21.
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

void TBitBtn::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Goes through clicked like the mouse does; the base class never sees the key.
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}
