// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// numerator / denominator rounded to the nearest integer, an exact half to
// the even neighbour (5 / 10 gives 0, 15 / 10 gives 2, -25 / 10 gives -2).
// denominator must be above 0. 64 bits wide, so that products such as the
// scope's sample deviation times the box's height need no care.
constexpr std::int64_t RoundHalfEvenQuotient(std::int64_t numerator, std::int64_t denominator) noexcept {
  const std::int64_t truncated = numerator / denominator;  // toward zero
  const std::int64_t remainder = numerator % denominator;  // sign of numerator
  const std::int64_t twiceRemainder = 2 * (remainder < 0 ? -remainder : remainder);
  const std::int64_t awayFromZero = numerator < 0 ? -1 : 1;
  if (twiceRemainder > denominator || (twiceRemainder == denominator && truncated % 2 != 0))
    return truncated + awayFromZero;
  return truncated;
}
