// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A toggle switch: an off and an on picture at its left edge, a caption to
// the right of the picture, and a state that the program reads and writes.
//
// Painting fills the switch with its colour, draws the picture of the current
// state at the left edge, centred vertically (the colour of the picture's
// bottom-left pixel shows as the switch's colour), a dotted rectangle around
// the picture while the switch has the keyboard focus, and the caption in the
// font colour, centred horizontally in the space right of the picture (its
// blanks counted) and vertically in the switch.
//
// A press of the left mouse button gives it the focus and flips the state at
// the press; Space without Shift, Ctrl or Alt flips it while it has the
// focus. Other buttons and keys do nothing. Tab reaches it.

#include "platform/api/component.h"
#include "platform/vcl/colors.h"

#include <QImage>
#include <QWidget>

#include <string>

class TRxSwitch : public QWidget, public TObject {
 public:
  explicit TRxSwitch(QWidget* parent = nullptr);

  // Place and size in the parent's client pixels.
  void SetBounds(int left, int top, int width, int height);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);  // kept exactly, blanks included

  bool StateOn() const { return stateOn_; }
  // Changes the state; when it changes, repaints and fires OnOn or OnOff
  // with the switch as sender.
  void SetStateOn(bool on);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor color);

  // False (and the old picture kept) when the file cannot be read.
  bool LoadGlyphOff(const std::string& path);
  bool LoadGlyphOn(const std::string& path);

  TNotifyEvent OnOn;
  TNotifyEvent OnOff;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const QImage& CurrentGlyph() const { return stateOn_ ? glyphOn_ : glyphOff_; }
  int GlyphWidth() const;

  std::string caption_;
  bool stateOn_ = false;
  TColor color_ = clNavy;
  TColor fontColor_ = clBlack;
  QImage glyphOff_;  // already with its transparent colour applied
  QImage glyphOn_;
};
