#pragma once

#include <string>
#include <vector>

// What a program run by a test printed and returned.
struct TProgramResult {
  int ExitCode = -1;  // -1 when it did not exit normally
  std::string Out;
  std::string Err;
};

// Runs the program with the arguments (no shell), feeding `input` on its
// standard input, and waits for it to end.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = {});
