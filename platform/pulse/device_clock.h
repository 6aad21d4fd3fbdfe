// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which clock a device of the server runs on, from the server's listing of
// its sinks and sources. A sound card's devices share its crystal; a
// monitor runs on the sink it watches; a virtual device (a remapped sink or
// source) runs on the one it is built on. Anything else (a null sink, a pipe
// source, a device of its own) runs on its own clock. Two devices with the
// same clock never run apart; two with different ones may.
//
// Plain computation: the caller lists the devices.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ListedDevice {
  std::uint32_t index = 0;
  std::string name;
  // The sound card it belongs to; nullopt for a device without one.
  std::optional<std::uint32_t> card;
  // The device a virtual one is built on, by name; empty for none.
  std::string master;
  // A source only: the index of the sink it monitors.
  std::optional<std::uint32_t> monitorOf;
};

struct ListedDevices {
  std::vector<ListedDevice> sinks;
  std::vector<ListedDevice> sources;
};

// A name for the clock of the sink or source with this index (equal names:
// one clock); nullopt when the listing does not hold it.
std::optional<std::string> SinkClock(const ListedDevices& devices, std::uint32_t index);
std::optional<std::string> SourceClock(const ListedDevices& devices, std::uint32_t index);
