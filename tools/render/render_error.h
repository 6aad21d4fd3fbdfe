// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

// A problem that ends the renderer: its text is the one line shown on stderr.
class TRenderError : public std::runtime_error {
 public:
  explicit TRenderError(const std::string& problem) : std::runtime_error(problem) {}
};
