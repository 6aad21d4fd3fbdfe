// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling for the calling thread: granted where the system
// allows it, and otherwise the thread runs on as it was.
#include "platform/pulse/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

struct Policy {
  int policy;
  int priority;
};

Policy Current() {
  sched_param param{};
  sched_getparam(0, &param);
  return {sched_getscheduler(0), param.sched_priority};
}

// Asks on a thread of its own and reports what the thread ran with then.
struct Outcome {
  bool granted;
  Policy before, after;
};
Outcome AskOnNewThread() {
  Outcome o{};
  std::thread([&o] {
    o.before = Current();
    o.granted = AskRealTimeScheduling();
    o.after = Current();
  }).join();
  return o;
}

TEST(RealTime, GrantedTheThreadRunsRoundRobinAtTheAudioPriorityAndItsChildrenDoNot) {
  const Outcome o = AskOnNewThread();
  if (!o.granted) GTEST_SKIP() << "this system grants no real-time scheduling (see the next test)";
  EXPECT_EQ(o.after.policy & ~SCHED_RESET_ON_FORK, SCHED_RR);
  EXPECT_NE(o.after.policy & SCHED_RESET_ON_FORK, 0);
  EXPECT_EQ(o.after.priority, kAudioThreadPriority);
  EXPECT_EQ(Current().policy, o.before.policy) << "only the asking thread changes";
}

// In a child process without the right to real-time priorities (no
// super-user's capability, RLIMIT_RTPRIO 0): refused, and the thread keeps
// its normal scheduling.
TEST(RealTime, RefusedTheThreadKeepsItsScheduling) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(3);
    // The super-user may raise its own priority whatever the limit: become
    // an ordinary user first.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
    const Outcome o = AskOnNewThread();
    if (o.granted) _exit(1);
    if (o.after.policy != o.before.policy || o.after.priority != o.before.priority) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: granted without the right; 2: the thread's scheduling changed; 3, 4: "
                                       "the child could not give up the right";
}

}  // namespace
