// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/realtime.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

bool AskRealTimeScheduling() { return AskRealTimeSchedulingFor(static_cast<pid_t>(syscall(SYS_gettid))); }

bool AskRealTimeSchedulingFor(pid_t thread) {
  sched_param param{};
  param.sched_priority = kAudioThreadPriority;
  // sched_setscheduler on a thread id sets that one thread.
  return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}
