// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sound-path test's measured figure beside the bound it holds it to, one
// line each, "bound: NAME VALUE BOUND", for bench/bounds, which gathers the
// worst of many runs and how much room it leaves. A test prints the bound
// its own check uses, so the two cannot part.

#include <cstdio>
#include <string>

inline void ReportBound(const std::string& name, double value, double bound) {
  std::printf("bound: %s %.2f %.2f\n", name.c_str(), value, bound);
}
