// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading the pictures that the controls show (bitmap, GIF, PNG; from a file
// or a Qt resource path such as ":/pictures/title.bmp").

#include <QImage>

#include <string>

// The picture's first frame, or a null image after a line on stderr naming
// the path and the reason.
QImage LoadPicture(const std::string& path);

// The picture with every pixel of the colour of its bottom-left pixel made
// fully transparent (the way the switch shows its pictures). A null image
// stays null.
QImage WithBottomLeftTransparent(const QImage& picture);
