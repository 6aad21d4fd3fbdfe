// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A push button that shows only its picture, unscaled at its top-left corner
// (the picture is as large as the button), and no caption. A click with the
// left button, Space, Enter or Return while it has the focus runs OnClick
// with the button as sender. Tab and a click give it the focus; while it has
// the focus a yellow dotted rectangle is drawn 3 pixels inside its edge, and while it is held
// down the picture is drawn one pixel lower and to the right.

#include "platform/api/component.h"

#include <QAbstractButton>
#include <QImage>

#include <string>

class TBitBtn : public QAbstractButton, public TObject {
 public:
  explicit TBitBtn(QWidget* parent = nullptr);

  // Place and size in the parent's client pixels.
  void SetBounds(int left, int top, int width, int height);

  // False (and the old picture kept) when the file cannot be read.
  bool LoadGlyph(const std::string& path);
  const QImage& Glyph() const { return glyph_; }

  TNotifyEvent OnClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage glyph_;
};
