// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What a program run by a test printed and returned.
struct TProgramResult {
  int ExitCode = -1;  // -1 when it did not exit normally
  int Signal = 0;     // the signal that ended it; 0 when it exited
  std::string Out;
  std::string Err;
};

// Runs the program with the arguments (no shell), feeding `input` on its
// standard input, and waits for it to end.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = {});

// A program started with the arguments (no shell) that runs on while the
// test acts: its standard input is a pipe that the test writes and that
// stays open, so that a program reading it waits, until CloseInput. A
// program still running when the object goes is killed.
class TRunningProgram {
 public:
  // `ignored`: signals the program starts with ignored, as nohup leaves SIGHUP.
  TRunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<int>& ignored = {});
  ~TRunningProgram();
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  void WriteInput(const std::string& bytes);
  void CloseInput();
  void SendSignal(int signal);
  // Waits for it to end; one still running after `bound` is killed (SIGKILL).
  TProgramResult Wait(std::chrono::seconds bound = std::chrono::seconds(20));

 private:
  struct TCapture;
  std::unique_ptr<TCapture> capture_;  // its standard output and error
  pid_t child_ = -1;
  int input_ = -1;  // the writing end of its standard input
};
