#pragma once

#include <cstdint>

// numerator / denominator rounded to the nearest integer, an exact half to
// the even neighbour (5 / 10 gives 0, 15 / 10 gives 2, -25 / 10 gives -2).
// denominator must be above 0.
constexpr std::int32_t RoundHalfEvenQuotient(std::int32_t numerator, std::int32_t denominator) noexcept {
  const std::int32_t truncated = numerator / denominator;  // toward zero
  const std::int32_t remainder = numerator % denominator;  // sign of numerator
  const std::int32_t twiceRemainder = 2 * (remainder < 0 ? -remainder : remainder);
  const std::int32_t awayFromZero = numerator < 0 ? -1 : 1;
  if (twiceRemainder > denominator || (twiceRemainder == denominator && truncated % 2 != 0))
    return truncated + awayFromZero;
  return truncated;
}
