// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scope and the level meter: draws one processed block as a waveform in
// the drawing box and sets the meter's frame from the block's level.

#include <cstdint>

class TPaintBox;
class TRxGIFAnimator;

// `data` points at `size` unsigned 8-bit samples, 128 being the zero level;
// only the samples that the box's columns visit are read. A block that is
// empty (size < 1) or missing (data null) draws nothing and leaves the meter
// as it is. Allocates nothing of its own.
void DrawScope(TPaintBox& box, TRxGIFAnimator& meter, const std::uint8_t* data, std::int32_t size);
