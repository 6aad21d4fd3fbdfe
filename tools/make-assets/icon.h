#pragma once

#include <QImage>

// The program's icon, 32 x 32 in 16 colours: a green smiling face on a blue
// square, the eyes green rings with red pupils. An indexed image with a
// 16-entry colour table.
QImage drawIcon();
