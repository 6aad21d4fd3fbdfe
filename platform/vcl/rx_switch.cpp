// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/rx_switch.h"

#include "platform/vcl/picture.h"
#include "platform/vcl/qt_colors.h"
#include "platform/vcl/window_font.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// Draws a two-state switch, a glyph with a caption beside it, and flips it on a left click or a
// plain Space. Both inputs go through SetStateOn, which stores the state, asks for a repaint and
// calls the matching handler. Setters only request repaints; the drawing happens in paintEvent,
// which has to fill the whole widget because the constructor marks it opaque.
TRxSwitch::TRxSwitch(QWidget* parent) : QWidget(parent) {
  setFont(WindowFont());
  // Tab reaches it; the mouse gives focus only with the left button, below.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRxSwitch::SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

void TRxSwitch::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TRxSwitch::SetStateOn(bool on) {
  // No event for an unchanged state, so a handler may set the same state again without calling
  // itself.
  if (on == stateOn_) return;
  stateOn_ = on;
  update();
  // The state is already stored here, so the handler sees the new one.
  const TNotifyEvent& event = on ? OnOn : OnOff;
  if (event) event(this);
}

void TRxSwitch::SetColor(TColor color) {
  color_ = color;
  update();
}

void TRxSwitch::SetFontColor(TColor color) {
  fontColor_ = color;
  update();
}

static bool LoadGlyph(const std::string& path, QImage& glyph) {
  QImage picture = LoadPicture(path);
  // A failed load leaves the earlier glyph in place.
  if (picture.isNull()) return false;
  glyph = WithBottomLeftTransparent(picture);
  return true;
}

bool TRxSwitch::LoadGlyphOff(const std::string& path) {
  const bool loaded = LoadGlyph(path, glyphOff_);
  update();
  return loaded;
}

bool TRxSwitch::LoadGlyphOn(const std::string& path) {
  const bool loaded = LoadGlyph(path, glyphOn_);
  update();
  return loaded;
}

// The wider of the two, so the caption keeps its place when the state changes; a glyph not loaded
// counts as 0.
int TRxSwitch::GlyphWidth() const { return std::max(glyphOff_.width(), glyphOn_.width()); }

QSize TRxSwitch::sizeHint() const {
  const QFontMetrics metrics(font());
  const int glyphHeight = std::max(glyphOff_.height(), glyphOn_.height());
  return {GlyphWidth() + metrics.horizontalAdvance(QString::fromStdString(caption_)),
          std::max(glyphHeight, metrics.height())};
}

void TRxSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(color_));

  const QImage& glyph = CurrentGlyph();
  const int glyphTop = (height() - glyph.height()) / 2;
  painter.drawImage(0, glyphTop, glyph);
  if (hasFocus() && !glyph.isNull()) {
    painter.setPen(QPen(ToQColor(fontColor_), 1, Qt::DotLine));
    // A one-pixel pen draws one pixel beyond the given size, hence the - 1 to stay on the glyph.
    painter.drawRect(0, glyphTop, glyph.width() - 1, glyph.height() - 1);
  }

  // horizontalAdvance counts trailing blanks, so they push the word left.
  const QString caption = QString::fromStdString(caption_);
  const QFontMetrics metrics(font());
  const int textLeft = GlyphWidth();
  // Centred in the space right of the glyphs: width 100, glyphs 30 and caption 40 give 30 + (70 -
  // 40) / 2 = 45. A caption wider than that space starts further left, over the glyph.
  const int x = textLeft + (width() - textLeft - metrics.horizontalAdvance(caption)) / 2;
  const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  painter.setPen(ToQColor(fontColor_));
  painter.drawText(x, baseline, caption);
}

// Widgets get the second press of a double click only as a double click,
// which QWidget hands on here: each press flips once.
void TRxSwitch::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  SetStateOn(!stateOn_);
}

void TRxSwitch::keyPressEvent(QKeyEvent* event) {
  const auto blocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  // Space with Shift, Ctrl or Alt does not flip the switch and goes on to QWidget.
  if (event->key() == Qt::Key_Space && (event->modifiers() & blocking) == 0) {
    SetStateOn(!stateOn_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TRxSwitch::focusInEvent(QFocusEvent* event) {
  // Focus shows as the dotted frame, so gaining it needs a redraw.
  update();
  QWidget::focusInEvent(event);
}

void TRxSwitch::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}
