// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// Saves a picture as an uncompressed BMP file with 24 bits per pixel.
// Throws std::runtime_error when the file cannot be written.
void saveBmp24(const QImage& image, const QString& path);

// Saves a picture as PNG; an indexed image keeps its colour table.
// Throws std::runtime_error when the file cannot be written.
void savePng(const QImage& image, const QString& path);

// Saves an SVG document as it is.
// Throws std::runtime_error when the file cannot be written.
void saveSvg(const QByteArray& svg, const QString& path);
