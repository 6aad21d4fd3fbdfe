// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

// An anonymous temporary file, removed when closed.
class TScratchFile {
 public:
  TScratchFile() : file_(std::tmpfile()) {
    if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  }
  ~TScratchFile() { std::fclose(file_); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  int Descriptor() const { return fileno(file_); }

  // The child reads the descriptor and not the FILE, so the text must leave the stdio buffer
  // first. The offset is shared with the child's copy, and rewinding lets it read from byte 0.
  void Fill(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }

  // Reads through the descriptor, past the FILE buffer. The child's writes moved the shared offset
  // to the end of its output, hence the seek to 0.
  std::string Contents() {
    std::string text;
    lseek(Descriptor(), 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(Descriptor(), chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  std::FILE* file_;
};

// The argument vector for execv: the program, the arguments, a null.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  // The pointers lead into the caller's strings, which must outlive the vector.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Forks and runs the program in the child on these descriptors, with these
// signals ignored; gives the child's id.
pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments, int in, int out, int err,
                 const std::vector<int>& ignored = {}) {
  // Built before the fork, so that the child need not allocate memory before execv.
  std::vector<char*> argv = ArgumentVector(program, arguments);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // dup2 leaves close-on-exec off on the copy, so a pipe end opened with O_CLOEXEC still serves
    // as standard input after execv.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // An ignored signal stays ignored across execv, while a handler would be reset.
    for (const int signal : ignored) std::signal(signal, SIG_IGN);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; the caller then sees ExitCode 127. _exit skips the exit
    // handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  return child;
}

// Expects a child already reaped, so that its output is complete. An exit with 3 gives ExitCode 3
// and Signal 0; a death by SIGKILL gives -1 and 9.
TProgramResult ResultOf(int status, TScratchFile& out, TScratchFile& err) {
  TProgramResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.Out = out.Contents();
  result.Err = err.Contents();
  return result;
}

}  // namespace

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input) {
  // With files instead of pipes, the child can print more than a pipe holds while the parent only
  // waits.
  TScratchFile in;
  TScratchFile out;
  TScratchFile err;
  in.Fill(input);
  const pid_t child = StartChild(program, arguments, in.Descriptor(), out.Descriptor(), err.Descriptor());
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return ResultOf(status, out, err);
}

struct TRunningProgram::TCapture {
  TScratchFile Out;
  TScratchFile Err;
};

TRunningProgram::TRunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<int>& ignored)
    : capture_(std::make_unique<TCapture>()) {
  int pipeEnds[2];
  // Without O_CLOEXEC the child would keep a copy of the writing end and never see the end of its
  // own input.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  input_ = pipeEnds[1];
  child_ = StartChild(program, arguments, pipeEnds[0], capture_->Out.Descriptor(), capture_->Err.Descriptor(), ignored);
  close(pipeEnds[0]);
}

TRunningProgram::~TRunningProgram() {
  CloseInput();
  // Wait sets child_ to -1 once the child is reaped, so its id, perhaps reused by then, is not
  // signalled here.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
}

void TRunningProgram::WriteInput(const std::string& bytes) {
  // A write may take only part: after 4096 of 10000 bytes, the next one offers the remaining 5904.
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = write(input_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("writing to the program failed");
    written += static_cast<std::size_t>(n);
  }
}

void TRunningProgram::CloseInput() {
  if (input_ >= 0) close(input_);
  // Lets the destructor call this again after an explicit close.
  input_ = -1;
}

void TRunningProgram::SendSignal(int signal) { kill(child_, signal); }

// Leaves the input open: a program that reads to the end of it runs into the bound unless
// CloseInput came first.
TProgramResult TRunningProgram::Wait(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(child_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child_, SIGKILL);
      // Blocks until the kill has taken effect and fills in status, so the result shows SIGKILL
      // beside the output written so far.
      waitpid(child_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  child_ = -1;
  return ResultOf(status, capture_->Out, capture_->Err);
}
