// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/chain.h"

// Checks the sizes and the pointer, then walks EffectTable and runs each switched-on effect over
// the caller's bytes, so table order is processing order.
bool ProcessBlock(std::uint8_t* data, std::int32_t size, std::int32_t expectedSize,
                  const TEffectSettings& settings) noexcept {
  if (size != expectedSize || expectedSize != BlockSize || data == nullptr) return false;
  const TSampleBlock block(data, BlockSize);
  for (const TEffectRow& effect : EffectTable)
    if (settings.*effect.On) effect.Run(block, settings.*effect.Amount);
  return true;
}
