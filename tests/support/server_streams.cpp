// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/server_streams.h"

#include "tests/support/child_process.h"

#include <sstream>
#include <string>

namespace {

// Counts the entries of `pactl list WHAT` that carry the process id.
std::optional<int> CountOwnedBy(const char* what, pid_t pid) {
  const std::optional<std::string> listing = RunForOutput({"pactl", "list", what});
  if (!listing) return std::nullopt;
  // The closing quote is part of the search text, so process 12 does not also count the entries of
  // process 123.
  const std::string property = "application.process.id = \"" + std::to_string(pid) + "\"";
  std::istringstream lines(*listing);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(property) != std::string::npos) ++count;
  return count;
}

}  // namespace

// Each count comes from its own pactl run, so the two may show slightly different moments. If
// either listing fails, both are dropped, so that a failure cannot pass for zero streams.
std::optional<ProcessStreams> StreamsOfProcess(pid_t pid) {
  const std::optional<int> playback = CountOwnedBy("sink-inputs", pid);
  const std::optional<int> recording = CountOwnedBy("source-outputs", pid);
  if (!playback || !recording) return std::nullopt;
  return ProcessStreams{*playback, *recording};
}
