// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <vector>

// Picks at most maxColours colours that stand for the given ones (median cut:
// the box of colours with the widest channel range is split at its median
// until there are enough boxes; each box gives its mean colour). Deterministic.
// Returns fewer colours when there are fewer distinct ones.
std::vector<QRgb> medianCutPalette(const std::vector<QRgb>& colours, std::size_t maxColours);

// The index of the palette entry nearest to colour (squared RGB distance; the
// lowest index wins a tie). The palette must not be empty.
std::uint8_t nearestIndex(const std::vector<QRgb>& palette, QRgb colour);
