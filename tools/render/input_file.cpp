// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/input_file.h"

#include "tools/render/render_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

// Sorts a path into regular file or stream with one stat call, which follows symbolic links, so a
// link counts as what it points to.
TInputKind InspectInput(const std::string& path, const std::string& name) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) throw TRenderError("cannot read " + name + ": " + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) throw TRenderError(name + " is a directory");
  return S_ISREG(status.st_mode) ? TInputKind::RegularFile : TInputKind::Stream;
}
