// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/command_output.h"

#include <cstdio>
#include <memory>

// Reads the pipe in blocks until a read yields nothing; pclose runs on return and its exit status
// is dropped.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}
