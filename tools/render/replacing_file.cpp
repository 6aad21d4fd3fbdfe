// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/replacing_file.h"

#include "tools/render/interrupt_cleanup.h"
#include "tools/render/render_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

std::string SystemError() { return std::strerror(errno); }

}  // namespace

TReplacingFile::TReplacingFile(std::string path) : path_(std::move(path)) {
  const std::filesystem::path final(path_);
  const std::filesystem::path folder = final.has_parent_path() ? final.parent_path() : ".";
  temporaryPath_ = (folder / ("." + final.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temporaryPath_.begin(), temporaryPath_.end());
  name.push_back('\0');
  // mkstemp takes a name no file has, so a file left by a killed run is
  // never written over; an interruption from here on removes this one.
  const auto held = HoldOffInterruptions();
  descriptor_ = mkstemp(name.data());
  if (descriptor_ < 0) throw TRenderError("cannot write OUTPUT '" + path_ + "': " + SystemError());
  temporaryPath_ = name.data();
  SetFileToRemoveOnInterruption(temporaryPath_);
  // mkstemp makes the file private (0600); give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor_, 0666 & ~mask);
}

TReplacingFile::~TReplacingFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (committed_) return;
  const auto held = HoldOffInterruptions();
  unlink(temporaryPath_.c_str());
  SetFileToRemoveOnInterruption({});
}

void TReplacingFile::Commit() {
  if (descriptor_ >= 0) {
    const int result = close(descriptor_);
    descriptor_ = -1;
    if (result != 0) throw TRenderError("cannot write OUTPUT '" + path_ + "': " + SystemError());
  }
  const auto held = HoldOffInterruptions();
  EndIfInterrupted();  // an interruption that came while rendering leaves OUTPUT as it was
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
    throw TRenderError("cannot write OUTPUT '" + path_ + "': " + SystemError());
  committed_ = true;
  SetFileToRemoveOnInterruption({});
}
