// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// Letters text, anti-aliased, in the middle of the image, centred by its ink
// (not by the font's line box), in the ink colour over a shadow one pixel
// down and to the right.
void letterCentred(QImage& image, const QFont& font, const QString& text, const QColor& ink, const QColor& shadow);
