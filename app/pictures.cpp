// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace. The resources live in
// a static library, so nothing would pull them into the program otherwise.
static void InitPicturesResource() { Q_INIT_RESOURCE(pictures); }

void RegisterPictures() {
  static const bool registered = (InitPicturesResource(), true);
  (void)registered;
}

std::string PicturePath(const char* fileName) { return std::string(":/pictures/") + fileName; }
