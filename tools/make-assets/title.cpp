// SPDX-License-Identifier: GPL-3.0-or-later
#include "title.h"

#include "fonts.h"
#include "lettering.h"

#include <QFontMetrics>

namespace {

constexpr int kWidth = 329;
constexpr int kHeight = 27;
const QColor kYellow(255, 234, 0);
const QColor kEmber(150, 80, 0);  // a thin dark-orange shadow under the letters

}  // namespace

QImage drawTitle() {
  const QString text = QStringLiteral("Quarvel Audio DSP");
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);

  // The largest size whose ink leaves 3 pixels free at either end of the
  // banner and at least one above and below.
  QFont font = titleFont(40);
  for (int size = 40; size > 8; --size) {
    font = titleFont(size);
    const QRect ink = QFontMetrics(font).tightBoundingRect(text);
    if (ink.width() <= kWidth - 6 && ink.height() <= kHeight - 3) break;
  }
  letterCentred(image, font, text, kYellow, kEmber);
  return image;
}
