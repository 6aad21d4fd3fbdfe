// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Deterministic random numbers for the textures. std::mt19937's raw output is
// fixed by the C++ standard for a given seed, so every build of the generator
// draws the same pictures; the standard distributions are not (their
// algorithms are left to each library), so the conversions live here.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}

  // A number in [0, 1).
  double unit() { return static_cast<double>(engine_()) / 4294967296.0; }

  // A number in [low, high).
  double between(double low, double high) { return low + (high - low) * unit(); }

 private:
  std::mt19937 engine_;
};

// Smooth random values on a grid of cells, interpolated between the grid
// points (value noise). sample() takes coordinates in pixels and returns a
// value in [-1, 1]; the grid repeats after columns x rows cells.
class ValueNoise {
 public:
  ValueNoise(Dice& dice, int columns, int rows, double cellSize);
  double sample(double x, double y) const;

 private:
  double at(int column, int row) const;

  int columns_;
  int rows_;
  double cellSize_;
  std::vector<double> values_;
};
