/*
 * Runs a child process with its standard streams bound to three temporary files instead of pipes.
 * All input is written before the fork and all output read after the wait, so neither side can
 * block on a full pipe.
 */
#include "tools/render/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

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

  void Fill(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    // The child inherits this file offset, so it must be back at 0 for the child to read the input
    // from its start.
    std::rewind(file_);
  }

  std::string Contents() {
    std::string text;
    // The child's writes moved the shared offset to the end of its output.
    lseek(Descriptor(), 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(Descriptor(), chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  std::FILE* file_;
};

}  // namespace

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input) {
  TScratchFile in;
  TScratchFile out;
  TScratchFile err;
  in.Fill(input);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(in.Descriptor(), STDIN_FILENO);
    dup2(out.Descriptor(), STDOUT_FILENO);
    dup2(err.Descriptor(), STDERR_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails: the caller then sees exit code 127, and _exit skips the exit
    // handlers copied from the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  TProgramResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = out.Contents();
  result.Err = err.Contents();
  return result;
}
