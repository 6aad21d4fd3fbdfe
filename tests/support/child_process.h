// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program started by a test, with its standard output and error going to
// files. The destructor kills it if it is still running, so a failed test
// never leaves it behind.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH when it has no slash) with the test's
  // environment changed by `environment` (an empty value removes the
  // variable). Output goes to `outputPath` (standard output) and
  // `outputPath + ".err"` (standard error); an empty path discards both.
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& environment = {},
               std::string outputPath = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once the program has ended by itself; nullopt when it is
  // still running after `timeout`, or ended by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // The signal that ended the program, if one did.
  std::optional<int> terminatingSignal() const { return signal_; }
  // Sends SIGKILL and reaps the program.
  void kill();
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::string outputPath_;
  std::optional<int> exitCode_;
  std::optional<int> signal_;
};

// Runs a short command to its end (at most `timeout`) and returns its
// standard output; nullopt when it failed, timed out or exited non-zero.
std::optional<std::string> RunForOutput(std::vector<std::string> argv,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
