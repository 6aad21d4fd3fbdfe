// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A new file written under a temporary name in the folder of its final path,
// which it takes only on Commit, so that the final path never holds a
// half-written file. Without Commit the temporary file is removed, and so it
// is by SIGINT, SIGTERM or SIGHUP (see interrupt_cleanup.h).
class TReplacingFile {
 public:
  // Throws TRenderError when the temporary file cannot be made.
  explicit TReplacingFile(std::string path);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // The open descriptor of the temporary file; Commit closes it, and so
  // does the caller who hands it to something that closes it.
  int Descriptor() const noexcept { return descriptor_; }
  void ForgetDescriptor() noexcept { descriptor_ = -1; }

  // Closes the descriptor if still open and renames the file to its final
  // path. Throws TRenderError when that fails.
  void Commit();

 private:
  std::string path_;
  std::string temporaryPath_;
  int descriptor_ = -1;
  bool committed_ = false;
};
