// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The streams a process holds on the sound server, as the server's
// command-line client lists them.

#include <sys/types.h>

#include <optional>

struct ProcessStreams {
  int playback = 0;   // sink inputs
  int recording = 0;  // source outputs
  int total() const { return playback + recording; }
};

// The streams whose application.process.id is `pid`; nullopt when the
// server does not answer.
std::optional<ProcessStreams> StreamsOfProcess(pid_t pid);
