// SPDX-License-Identifier: GPL-3.0-or-later
#include "dice.h"

#include <cmath>

// Fills a wrapping table with one draw per cell, taken from the caller's Dice in row order, then
// answers each sample by blending the four table entries around the point without drawing again.
ValueNoise::ValueNoise(Dice& dice, int columns, int rows, double cellSize)
    : columns_(columns), rows_(rows), cellSize_(cellSize) {
  values_.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int i = 0; i < columns * rows; ++i) values_.push_back(dice.between(-1.0, 1.0));
}

double ValueNoise::at(int column, int row) const {
  // C++'s % keeps the sign of the dividend, so a negative cell needs the second step: with 61
  // columns, -1 stays -1, becomes 60, and remains 60.
  const int c = ((column % columns_) + columns_) % columns_;
  const int r = ((row % rows_) + rows_) % rows_;
  return values_[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c)];
}

double ValueNoise::sample(double x, double y) const {
  const double gx = x / cellSize_;
  const double gy = y / cellSize_;
  // A plain cast would round toward zero; floor turns -0.25 into column -1, keeping the fraction
  // at 0.75, within [0, 1).
  const int column = static_cast<int>(std::floor(gx));
  const int row = static_cast<int>(std::floor(gy));
  // Smoothstep weights, so the texture has no creases along the grid lines.
  const auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(gx - column);
  const double ty = smooth(gy - row);
  const double top = at(column, row) + (at(column + 1, row) - at(column, row)) * tx;
  const double bottom = at(column, row + 1) + (at(column + 1, row + 1) - at(column, row + 1)) * tx;
  return top + (bottom - top) * ty;
}
