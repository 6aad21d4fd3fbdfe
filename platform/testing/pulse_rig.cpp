// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testing/pulse_rig.h"

#include "platform/testing/command_output.h"

#include <cstdlib>
#include <sstream>

namespace {

// Drives the test sound server by shell commands: a script that stops, starts or holds it, and
// pactl, whose tab-separated listing is cut into rows of fields. The script's place and the
// server's directory come from the environment; with either unset, nothing is run and the answer
// is false.
bool RigCommand(const char* verb, const std::string& argument = {}) {
  const char* dir = std::getenv("QUARVEL_RIG_DIR");
  const char* scripts = std::getenv("QUARVEL_SCRIPTS_DIR");
  if (dir == nullptr || scripts == nullptr) return false;
  const std::string command = std::string("'") + scripts + "/sound-rig' " + verb + " '" + dir + "' " + argument;
  return std::system(command.c_str()) == 0;
}

}  // namespace

std::vector<std::uint8_t> TestPattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;  // a linear congruential sequence, top byte
    // The low bits of such a sequence repeat soonest (the lowest merely alternates), hence the top
    // byte.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

std::vector<std::vector<std::string>> PactlShortList(const std::string& what) {
  std::istringstream lines(CommandOutput("pactl list short " + what + " 2>/dev/null"));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (!fields.empty()) rows.push_back(fields);
  }
  return rows;
}

std::vector<std::string> RigDeviceNames(bool sources) {
  std::vector<std::string> names;
  // The name is the second column; a row without one is skipped.
  for (const auto& row : PactlShortList(sources ? "sources" : "sinks"))
    if (row.size() > 1) names.push_back(row[1]);
  return names;
}

bool StopRigServer() { return RigCommand("stop"); }
bool StartRigServer() { return RigCommand("start"); }
bool HoldRigServer(std::chrono::milliseconds hold) {
  // The script gets seconds: 250 ms is passed as 0.250000.
  return RigCommand("hold", std::to_string(static_cast<double>(hold.count()) / 1000.0));
}
