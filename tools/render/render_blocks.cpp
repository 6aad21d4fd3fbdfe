// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/render_blocks.h"

#include "dsp/random.h"

#include <array>
#include <cstdint>

// Passes the source through the chain block by block, resetting RandomSeed so that repeated calls
// start alike.
void RenderBlocks(TSampleSource& source, TSampleSink& sink, const TEffectSettings& settings) {
  constexpr std::uint8_t zeroLevel = 128;
  RandomSeed = 0;
  std::array<std::uint8_t, BlockSize> block;
  for (;;) {
    const std::size_t count = source.Read(block);
    if (count == 0) break;
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(count), block.end(), zeroLevel);
    ProcessBlock(block.data(), BlockSize, BlockSize, settings);
    sink.Write(std::span<const std::uint8_t>(block.data(), count));
    // Padding is only right at the end: 3000 samples come as 2048, then 952, and reading stops.
    if (count < block.size()) break;
  }
}
