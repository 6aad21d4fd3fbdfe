// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/raw_stream.h"

#include "tools/render/input_file.h"
#include "tools/render/render_error.h"
#include "tools/render/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Reads and writes headerless bytes through C stdio; standard input and output are used as they
// are and not closed here. A named output goes through a TReplacingFile, whose descriptor is
// handed to a stdio stream. Commit is called only from Finish, once that stream has closed without
// error, so a sink destroyed before Finish closes its stream and commits nothing.
class TRawSource final : public TSampleSource {
 public:
  explicit TRawSource(const std::string& path) : name_(path == "-" ? "standard input" : "INPUT '" + path + "'") {
    if (path == "-") {
      file_ = stdin;
      return;
    }
    // Called for its exceptions alone, the kind is not used: on Linux fopen opens a directory for
    // reading, and only the first read would fail.
    InspectInput(path, name_);
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw TRenderError("cannot read " + name_ + ": " + std::strerror(errno));
    owned_ = true;
  }

  ~TRawSource() override {
    if (owned_) std::fclose(file_);
  }

  std::size_t Read(std::span<std::uint8_t> samples) override {
    // fread comes back short only at the end or on an error, so small pieces from a pipe still
    // fill whole blocks, and RenderBlocks can take a short count as the end.
    const std::size_t count = std::fread(samples.data(), 1, samples.size(), file_);
    if (std::ferror(file_)) throw TRenderError("cannot read " + name_ + ": " + std::strerror(errno));
    return count;
  }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

class TRawSink final : public TSampleSink {
 public:
  explicit TRawSink(const std::string& path) : name_(path == "-" ? "standard output" : "OUTPUT '" + path + "'") {
    if (path == "-") {
      file_ = stdout;
      return;
    }
    replacing_.emplace(path);
    file_ = fdopen(replacing_->Descriptor(), "wb");
    if (file_ == nullptr) throw TRenderError("cannot write " + name_ + ": " + std::strerror(errno));
    replacing_->ForgetDescriptor();  // the stream closes it now
  }

  ~TRawSink() override {
    if (replacing_ && file_ != nullptr) std::fclose(file_);
  }

  void Write(std::span<const std::uint8_t> samples) override {
    if (std::fwrite(samples.data(), 1, samples.size(), file_) != samples.size())
      throw TRenderError("cannot write " + name_ + ": " + std::strerror(errno));
    // On standard output each block goes on at once, so that a pipe
    // behind it plays as the input comes in.
    if (!replacing_ && std::fflush(file_) != 0)
      throw TRenderError("cannot write " + name_ + ": " + std::strerror(errno));
  }

  void Finish() override {
    if (!replacing_) {
      if (std::fflush(file_) != 0) throw TRenderError("cannot write " + name_ + ": " + std::strerror(errno));
      return;
    }
    // Closing writes out what stdio still buffers, so a full disk may show only here, before the
    // commit.
    const int result = std::fclose(file_);
    // Cleared before the check because a failed fclose ends the stream too; the destructor must
    // not close it again.
    file_ = nullptr;
    if (result != 0) throw TRenderError("cannot write " + name_ + ": " + std::strerror(errno));
    replacing_->Commit();
  }

 private:
  std::string name_;
  std::optional<TReplacingFile> replacing_;
  std::FILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<TSampleSource> OpenRawSource(const std::string& path) { return std::make_unique<TRawSource>(path); }

std::unique_ptr<TSampleSink> OpenRawSink(const std::string& path) { return std::make_unique<TRawSink>(path); }
