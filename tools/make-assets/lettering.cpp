// SPDX-License-Identifier: GPL-3.0-or-later
#include "lettering.h"

#include <QFontMetrics>
#include <QPainter>

// Draws the text twice with one painter, the shadow first so that the ink covers it where they
// overlap.
void letterCentred(QImage& image, const QFont& font, const QString& text, const QColor& ink, const QColor& shadow) {
  const QRect bounds = QFontMetrics(font).tightBoundingRect(text);
  // Subtracting left and top allows for ink that starts off the origin: width 100, ink width 40,
  // left 2 gives x = 28.
  const QPoint origin((image.width() - bounds.width()) / 2 - bounds.left(),
                      (image.height() - bounds.height()) / 2 - bounds.top());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(font);
  painter.setPen(shadow);
  painter.drawText(origin + QPoint(1, 1), text);
  painter.setPen(ink);
  painter.drawText(origin, text);
}
