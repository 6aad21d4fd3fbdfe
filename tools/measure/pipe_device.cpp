// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/pipe_device.h"

#include "platform/testing/command_output.h"

#include <utility>

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PipeDevice::PipeDevice(Kind kind, std::string name, const std::string& folder, const std::string& format)
    : name_(std::move(name)), pipe_(folder + "/" + name_ + ".pipe") {
  const std::string noun = kind == Kind::kSink ? "sink" : "source";
  const std::string index = Trimmed(CommandOutput("pactl load-module module-pipe-" + noun + " " + noun + "_name='" +
                                                  name_ + "' file='" + pipe_ + "' " + format + " 2>&1"));
  if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) {
    fail("the server did not load the pipe " + noun + ": " + index);
    return;
  }
  module_ = index;
}

PipeDevice::~PipeDevice() {
  if (!module_.empty()) CommandOutput("pactl unload-module " + module_ + " 2>&1");
}

std::string PipeDevice::failure() const {
  std::lock_guard<std::mutex> hold(failureLock_);
  return failure_;
}

void PipeDevice::fail(const std::string& why) {
  std::lock_guard<std::mutex> hold(failureLock_);
  if (failure_.empty()) failure_ = why;
  ok_ = false;
}
