// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pipe sink or pipe source loaded on the sound server for as long as this
// object lives, the server's thread for it at real-time priority as a sound
// card's is, and what the threads that drain or feed its pipe share: the
// flag that stops them and the first thing that went wrong.

#include <atomic>
#include <mutex>
#include <string>

class PipeDevice {
 public:
  enum class Kind { kSink, kSource };
  // Loads a pipe sink or source as the device `name`, its pipe in `folder`,
  // with `format` (the module's format arguments).
  PipeDevice(Kind kind, std::string name, const std::string& folder, const std::string& format);
  ~PipeDevice();  // unloads the module
  PipeDevice(const PipeDevice&) = delete;
  PipeDevice& operator=(const PipeDevice&) = delete;

  const std::string& name() const { return name_; }
  const std::string& pipe() const { return pipe_; }

  // False with a reason once loading or anything after it failed; the first
  // reason is kept.
  bool ok() const { return ok_; }
  std::string failure() const;
  void fail(const std::string& why);

  // Set once the threads should end.
  bool stopping() const { return stopping_; }
  void stop() { stopping_ = true; }
  // Neither stopped nor failed.
  bool running() const { return !stopping_ && ok_; }

 private:
  const std::string name_;
  const std::string pipe_;
  std::string module_;  // the server's index of the loaded module, empty when none
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ok_{true};
  mutable std::mutex failureLock_;
  std::string failure_;
};
