// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/device_clock.h"

#include <algorithm>

namespace {

// Virtual devices built on virtual devices: a listing that goes round in a
// circle (or deeper than this) stops here.
constexpr int kDeepestChain = 16;

// Follows a listed device down to what sets its pace and returns that as a text key. Lookup by
// index finds the starting device, then recursion steps from monitor to sink and from virtual
// device to master. A missing link anywhere yields nullopt, not a partial answer.
enum class Kind { sink, source };

const ListedDevice* Find(const std::vector<ListedDevice>& devices, auto matches) {
  const auto it = std::find_if(devices.begin(), devices.end(), matches);
  return it == devices.end() ? nullptr : &*it;
}

// The depth limit ends a circular chain with nullopt. For a monitor of a remapped sink, the walk
// goes source, sink, master sink, and the last one gives the key.
std::optional<std::string> ClockOf(const ListedDevices& devices, Kind kind, const ListedDevice* device, int depth) {
  if (device == nullptr || depth > kDeepestChain) return std::nullopt;
  const std::vector<ListedDevice>& same = kind == Kind::sink ? devices.sinks : devices.sources;
  if (kind == Kind::source && device->monitorOf) {
    const std::uint32_t sink = *device->monitorOf;
    return ClockOf(devices, Kind::sink, Find(devices.sinks, [sink](const ListedDevice& d) { return d.index == sink; }),
                   depth + 1);
  }
  // Masters are looked up by name within the same kind, so a source never resolves to a sink here.
  if (!device->master.empty()) {
    const std::string& master = device->master;
    return ClockOf(devices, kind, Find(same, [&master](const ListedDevice& d) { return d.name == master; }), depth + 1);
  }
  if (device->card) return "card " + std::to_string(*device->card);
  // The prefix keeps a sink and a source of the same name apart.
  return (kind == Kind::sink ? "sink " : "source ") + device->name;
}

std::optional<std::string> ClockByIndex(const ListedDevices& devices, Kind kind, std::uint32_t index) {
  const std::vector<ListedDevice>& same = kind == Kind::sink ? devices.sinks : devices.sources;
  return ClockOf(devices, kind, Find(same, [index](const ListedDevice& d) { return d.index == index; }), 0);
}

}  // namespace

std::optional<std::string> SinkClock(const ListedDevices& devices, std::uint32_t index) {
  return ClockByIndex(devices, Kind::sink, index);
}

std::optional<std::string> SourceClock(const ListedDevices& devices, std::uint32_t index) {
  return ClockByIndex(devices, Kind::source, index);
}
