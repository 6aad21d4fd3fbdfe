// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/interrupt_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

constexpr int InterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Trivially destructible, so that they outlive the static objects that
// exit() destroys while the watching thread may still act on them.
std::mutex Hold;
char FileToRemove[PATH_MAX] = {};  // a temporary path is at most PATH_MAX - 1 long, or mkstemp fails
std::atomic<int> TakenSignal{0};   // the interruption the watching thread took; 0: none yet

bool IgnoredFromTheStart(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// Under Hold: removes the file, then ends the program by the signal as its
// default action does.
[[noreturn]] void EndByInterruption(int signal) {
  if (FileToRemove[0] != '\0') unlink(FileToRemove);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal ends the program
}

// The interruption that has come: taken by the watching thread, or still
// pending for it (every thread blocks it); 0 when none has.
int ComeInterruption() {
  if (const int taken = TakenSignal.load()) return taken;
  sigset_t pending;
  sigpending(&pending);
  for (const int signal : InterruptingSignals)
    if (sigismember(&pending, signal) == 1) return signal;
  return 0;
}

void ActOnInterruptions(sigset_t watched) {
  int signal = 0;
  while (sigwait(&watched, &signal) != 0) {}
  TakenSignal.store(signal);
  const std::lock_guard held(Hold);
  EndByInterruption(signal);
}

}  // namespace

void WatchInterruptions() {
  sigset_t watched;
  sigemptyset(&watched);
  for (const int signal : InterruptingSignals)
    if (!IgnoredFromTheStart(signal)) sigaddset(&watched, signal);
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread(ActOnInterruptions, watched).detach();
}

std::unique_lock<std::mutex> HoldOffInterruptions() { return std::unique_lock(Hold); }

void SetFileToRemoveOnInterruption(const std::string& path) {
  const std::size_t length = std::min(path.size(), sizeof FileToRemove - 1);
  std::memcpy(FileToRemove, path.data(), length);
  FileToRemove[length] = '\0';
}

void EndIfInterrupted() {
  if (const int signal = ComeInterruption()) EndByInterruption(signal);
}
