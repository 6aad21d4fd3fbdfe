// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// A picture-button plate, 75 x 25: a bevelled plate with a grey rim and a dark
// purple mottled face, the word centred on it in bold yellow sans-serif
// (wordFont()). The mottling is drawn from a seed, so each word gets its own
// but always the same face. RGB32. Needs a QGuiApplication.
QImage drawButtonPlate(const QString& word, std::uint32_t seed);
