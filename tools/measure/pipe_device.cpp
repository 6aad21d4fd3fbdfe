// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/measure/pipe_device.h"

#include "platform/pulse/realtime.h"
#include "platform/testing/command_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The PulseAudio server's process id, from the pid file in its runtime
// folder; 0 where there is none (PipeWire keeps none).
pid_t ServerProcess() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return 0;
  std::ifstream file(std::string(runtime) + "/pulse/pid");
  long pid = 0;
  return file >> pid ? static_cast<pid_t>(pid) : 0;
}

// The server runs a sound card's thread at real-time priority, but starts
// the thread of a pipe device (named after its module, "pipe-source" or
// "pipe-sink") in normal scheduling, so that on a busy machine the device
// waits behind every program for a core, as no card does. Raises the
// server's threads of that name as the server raises its others
// (round-robin at its default real-time priority, 5). Says once on stderr
// when that is not allowed; the device then works, with less margin.
void RaiseServerThreads(const std::string& threadName) {
  const pid_t server = ServerProcess();
  if (server == 0) return;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != threadName) continue;
    if (!AskRealTimeSchedulingFor(std::stoi(task.path().filename()))) {
      std::fprintf(stderr, "pipe device: the server's %s thread stays in normal scheduling: %s\n", threadName.c_str(),
                   std::strerror(errno));
      return;
    }
  }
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
  RaiseServerThreads("pipe-" + noun);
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
  // Stored before ok_ drops, so a thread that sees ok() false finds the reason already there.
  if (failure_.empty()) failure_ = why;
  ok_ = false;
}
