// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct QuotientCase {
  std::int64_t numerator;
  std::int64_t denominator;
  std::int64_t rounded;
};

// The quotient is first cut toward zero, and an exact half moves away from zero only if that
// result is odd. 15 / 10 is cut to 1 and becomes 2, while 25 / 10 is cut to 2 and stays. Negative
// numerators mirror this, so -15 / 10 gives -2.
TEST(RoundHalfEvenQuotientTest, HalvesGoToTheEvenNeighbourOnBothSidesOfZero) {
  const std::vector<QuotientCase> cases{
      {5, 10, 0},         {15, 10, 2}, {25, 10, 2},  {-5, 10, 0},        {-15, 10, -2}, {-25, 10, -2}, {6, 4, 2},
      {-6, 4, -2},        {10, 4, 2},  {-10, 4, -2}, {7, 10, 1},         {-7, 10, -1},  {4, 10, 0},    {-4, 10, 0},
      {0, 7, 0},          {9, 1, 9},   {-9, 1, -9},  {-11392, 128, -89},  // -128 * 89, exact
      {11303, 128, 88},                                                   // 127 * 89: 88.3
      {-11328, 128, -88},                                                 // -128 * 89 + 64: -88.5
  };
  for (const QuotientCase& c : cases) {
    EXPECT_EQ(RoundHalfEvenQuotient(c.numerator, c.denominator), c.rounded) << c.numerator << " / " << c.denominator;
  }
}

TEST(RoundHalfEvenQuotientTest, ProductsBeyond32BitsKeepTheirHalves) {
  // With 2^40 as the divisor, both operands exceed 32 bits. 3 * big + big / 2 is exactly 3.5 and
  // goes to 4, while 2 * big + big / 2 - 1 lies just under 2.5 and goes to 2.
  constexpr std::int64_t big = std::int64_t{1} << 40;
  const std::vector<QuotientCase> cases{
      {3 * big + big / 2, big, 4},
      {5 * big + big / 2, big, 6},
      {-(3 * big + big / 2), big, -4},
      {2 * big + big / 2 - 1, big, 2},
      {std::int64_t{1} << 62, 3, 1537228672809129301},  // 2^62 / 3 leaves 1 of 3: down
  };
  for (const QuotientCase& c : cases) {
    EXPECT_EQ(RoundHalfEvenQuotient(c.numerator, c.denominator), c.rounded) << c.numerator << " / " << c.denominator;
  }
}

TEST(RoundHalfEvenQuotientTest, AgreesWithTheFloatingPointRoundingOnSmallQuotients) {
  // Small enough that the quotient is exact in a double, halves included;
  // nearbyint rounds halves to even in the default rounding mode.
  for (std::int64_t denominator = 1; denominator <= 16; ++denominator) {
    // Exact halves occur only with even denominators, and the range covers both signs. ASSERT ends
    // the test at the first mismatch instead of reporting thousands.
    for (std::int64_t numerator = -600; numerator <= 600; ++numerator) {
      const auto expected =
          static_cast<std::int64_t>(std::nearbyint(static_cast<double>(numerator) / static_cast<double>(denominator)));
      ASSERT_EQ(RoundHalfEvenQuotient(numerator, denominator), expected) << numerator << " / " << denominator;
    }
  }
}

}  // namespace
