// SPDX-License-Identifier: GPL-3.0-or-later
#include "icon_svg.h"

#include "icon_design.h"

#include <QColor>
#include <QString>

namespace {

// A coordinate with up to four decimals, without trailing zeros.
QString number(double value) {
  QString text = QString::number(value, 'f', 4);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString point(const QPainterPath::Element& element) { return number(element.x) + QLatin1Char(' ') + number(element.y); }

// SVG path data of a painter path: its moves, lines and cubic curves as they are.
QString pathData(const QPainterPath& path) {
  QString data;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element element = path.elementAt(i);
    if (element.isMoveTo()) {
      data += QLatin1Char('M') + point(element);
    } else if (element.isLineTo()) {
      data += QLatin1Char('L') + point(element);
    } else if (element.isCurveTo()) {
      // A curve's element is its first control point; the second and the end follow.
      data += QLatin1Char('C') + point(element) + QLatin1Char(' ') + point(path.elementAt(i + 1)) + QLatin1Char(' ') +
              point(path.elementAt(i + 2));
      i += 2;
    }
  }
  return data;
}

QString fillRule(const QPainterPath& path) {
  return path.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
}

}  // namespace

QByteArray iconSvg() {
  const QString side = QString::number(kIconDesignSize);
  QString svg = QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%1\" height=\"%1\" "
                    "viewBox=\"0 0 %1 %1\">\n"
                    "  <title>Quarvel Audio DSP</title>\n")
                    .arg(side);
  for (const IconShape& shape : iconDesign()) {
    svg += QStringLiteral("  <path fill=\"%1\" fill-rule=\"%2\" d=\"%3\"/>\n")
               .arg(QColor::fromRgb(shape.colour).name(), fillRule(shape.outline), pathData(shape.outline));
  }
  svg += QStringLiteral("</svg>\n");
  return svg.toUtf8();
}
