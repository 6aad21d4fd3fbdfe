// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture control: draws its picture unscaled with the picture's top-left
// corner at the control's; where the picture is smaller than the control,
// what lies beneath shows, and so do the transparent pixels of a GIF. It
// takes no focus and handles no input (clicks reach what lies beneath).
// With Align = alClient it always covers its parent's whole client area.

#include "platform/api/component.h"

#include <QImage>
#include <QWidget>

#include <string>

enum TAlign { alNone, alClient };

class TImage : public QWidget, public TObject {
 public:
  explicit TImage(QWidget* parent = nullptr);

  // Place and size in the parent's client pixels (ignored while alClient).
  void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  // False (and the old picture kept) when the file cannot be read.
  bool LoadPicture(const std::string& path);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillParent();

  QImage picture_;
  TAlign align_ = alNone;
};
