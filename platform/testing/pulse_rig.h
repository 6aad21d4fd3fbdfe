// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The private test sound server as tests see it (scripts/test-env): its
// devices listed by the server's own command-line client, and stopping and
// starting it in the middle of a test.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Bytes that do not repeat within seconds and never rest at one value, so
// that a gap, a repeat or a shift in a recording shows.
std::vector<std::uint8_t> TestPattern(std::size_t n, std::uint32_t seed);

// Runs `pactl list short WHAT` and returns its lines split at tabs.
std::vector<std::vector<std::string>> PactlShortList(const std::string& what);
// The names of the server's sources or sinks in its listing order.
std::vector<std::string> RigDeviceNames(bool sources);
// Stops or starts the server in QUARVEL_RIG_DIR with scripts/sound-rig.
// False when that did not work (or the test runs outside scripts/test-env).
bool StopRigServer();
bool StartRigServer();
// Holds up the process that runs the server's clock for `hold` (stopped, then
// continued), as a busy machine would.
bool HoldRigServer(std::chrono::milliseconds hold);

// Stops the rig's server for a scope and starts it again at the end, so
// that the tests after a failed one find it.
class ServerAway {
 public:
  ServerAway() : stopped_(StopRigServer()) {}
  ~ServerAway() { back(); }
  ServerAway(const ServerAway&) = delete;
  ServerAway& operator=(const ServerAway&) = delete;
  bool stopped() const { return stopped_; }
  // Starts the server again; true when it answers.
  bool back() {
    if (!stopped_) return true;
    stopped_ = false;
    return StartRigServer();
  }

 private:
  bool stopped_;
};
