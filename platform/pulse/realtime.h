// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real-time scheduling for the threads that carry sound: the sound-server
// connection's thread and the thread that runs the devices (the window's).
// On a busy machine a thread in normal scheduling may wait several
// milliseconds for a core, long enough for a block to reach the server late.

#include <sys/types.h>

// Asks the scheduler to run the calling thread round-robin at
// kAudioThreadPriority, the lowest real-time priorities' end, where the
// system grants it: to the super-user, with CAP_SYS_NICE, or with an
// RLIMIT_RTPRIO of at least that priority (as the audio group has on many
// desktops). Processes the thread starts run in normal scheduling again.
// Returns whether it was granted; when not, the thread keeps its normal
// scheduling and everything works as before, only with less margin.
bool AskRealTimeScheduling();

// The same for the thread with the given id, of this process or another
// (where the system allows it), leaving errno set when not granted.
bool AskRealTimeSchedulingFor(pid_t thread);

inline constexpr int kAudioThreadPriority = 5;
