#include "title.h"

#include "fonts.h"

#include <QFontMetrics>
#include <QPainter>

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

  // The largest size whose ink fits the banner with a margin of 2 pixels.
  QFont font = titleFont(40);
  for (int size = 40; size > 8; --size) {
    font = titleFont(size);
    const QRect ink = QFontMetrics(font).tightBoundingRect(text);
    if (ink.width() <= kWidth - 6 && ink.height() <= kHeight - 3) break;
  }
  const QRect ink = QFontMetrics(font).tightBoundingRect(text);
  const QPoint origin((kWidth - ink.width()) / 2 - ink.left(), (kHeight - ink.height()) / 2 - ink.top());

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(font);
  painter.setPen(kEmber);
  painter.drawText(origin + QPoint(1, 1), text);
  painter.setPen(kYellow);
  painter.drawText(origin, text);
  return image;
}
