// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_process.h"

#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

// Starts a program with its standard input at /dev/null and its output in files, then follows it
// by polling. The constructor builds the child's environment and redirections and keeps the pid
// only when the spawn succeeded. Later questions about the child's state go through reap, which
// stores the exit code or the signal, so running, waitForExit and kill share one result.
// RunForOutput wraps this for a single command and removes the output files afterwards.
extern char** environ;

namespace {

// Going through a map lets a change replace an inherited variable instead of adding a second entry
// of the same name. Entries split at the first '=', so "A=b=c" gives the name A and the value
// "b=c".
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> result;
  result.reserve(merged.size());
  for (const auto& [name, value] : merged) {
    std::string entry = name;
    entry += '=';
    entry += value;
    result.push_back(std::move(entry));
  }
  return result;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged while it is in use. The null at the end marks where the list stops for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string TemporaryPath() {
  std::string pattern = "/tmp/quarvel-e2e-out.XXXXXX";
  // mkstemp writes the chosen name over the X's in place and creates the file. The descriptor is
  // not needed, as the child opens the path itself.
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  return pattern;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
                           std::string outputPath)
    : outputPath_(std::move(outputPath)) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = outputPath_.empty() ? "/dev/null" : outputPath_;
  const std::string err = outputPath_.empty() ? "/dev/null" : outputPath_ + ".err";
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(env);
  pid_t pid = -1;
  // posix_spawnp returns 0 on success and an error number otherwise; on an error pid_ stays -1,
  // which started() reports as false.
  if (posix_spawnp(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (running()) kill();
}

bool ChildProcess::reap(bool block) {
  // Once a result is stored the pid may belong to another process, so waitpid must not be asked
  // about it again.
  if (pid_ <= 0 || exitCode_ || signal_) return true;
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child still runs, which differs from pid_ and so
  // gives false.
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  return true;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  // The result of the wait is not needed: after a timeout or a signal exitCode_ is still empty.
  WaitFor([this] { return !running(); }, timeout, std::chrono::milliseconds(5));
  return exitCode_;
}

void ChildProcess::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

std::string ChildProcess::standardOutput() const { return outputPath_.empty() ? "" : ReadWhole(outputPath_); }

std::string ChildProcess::standardError() const { return outputPath_.empty() ? "" : ReadWhole(outputPath_ + ".err"); }

std::optional<std::string> RunForOutput(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  const std::string path = TemporaryPath();
  std::optional<std::string> output;
  {
    ChildProcess child(std::move(argv), {}, path);
    // An empty optional does not equal 0, so a timeout and a signal leave `output` empty just as a
    // non-zero exit code does.
    if (child.started() && child.waitForExit(timeout) == 0) output = child.standardOutput();
  }
  std::remove(path.c_str());
  std::remove((path + ".err").c_str());
  return output;
}
