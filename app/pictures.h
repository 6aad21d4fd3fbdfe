// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's pictures and the program's icon, built into the program as Qt
// resources (pictures.qrc) and read from ":/pictures/<file name>".

#include <string>

// Makes the built-in pictures readable; call before reading one. Calling it
// again does nothing.
void RegisterPictures();

// The resource path of a built-in picture, e.g. PicturePath("title.bmp").
std::string PicturePath(const char* fileName);
