// SPDX-License-Identifier: GPL-3.0-or-later
// Which devices of a listing share a clock: the test server's probe rig, a
// sound card's own devices, a second card, a pipe source, and listings that
// are broken.
#include "platform/pulse/device_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Builds one fixed listing by hand and checks the clocks derived from it, without any server. The
// small builders each fill in a single relation (none, card, master or monitored sink), so a
// device's clock follows from one rule at a time. Every test then asks for clocks by index,
// comparing pairs or expecting none.
ListedDevice Own(std::uint32_t index, const char* name) { return {index, name, std::nullopt, "", std::nullopt}; }
ListedDevice OnCard(std::uint32_t index, const char* name, std::uint32_t card) {
  return {index, name, card, "", std::nullopt};
}
ListedDevice BuiltOn(std::uint32_t index, const char* name, const char* master) {
  return {index, name, std::nullopt, master, std::nullopt};
}
ListedDevice MonitorOf(std::uint32_t index, const char* name, std::uint32_t sink) {
  return {index, name, std::nullopt, "", sink};
}

// A desktop with the test rig loaded beside two sound cards.
ListedDevices Desktop() {
  ListedDevices d;
  // Sinks use 0 to 7 and sources 10 to 16, so an index looked up in the wrong list finds nothing.
  d.sinks = {Own(0, "probe"),
             BuiltOn(1, "pmic", "probe"),
             BuiltOn(2, "pspk", "probe"),
             OnCard(3, "speakers", 0),
             OnCard(4, "headset", 1),
             BuiltOn(5, "loop-a", "loop-b"),
             BuiltOn(6, "loop-b", "loop-a"),
             BuiltOn(7, "orphan", "gone")};
  // clang-format off
  d.sources = {MonitorOf(10, "pmic.monitor", 1),
               MonitorOf(11, "speakers.monitor", 3),
               OnCard(12, "built-in mic", 0),
               OnCard(13, "headset mic", 1),
               BuiltOn(14, "headset mic mono", "headset mic"),
               Own(15, "skewedin"),
               MonitorOf(16, "stale.monitor", 99)};
  // clang-format on
  return d;
}

TEST(DeviceClock, DevicesOnOneClockShareItsName) {
  struct Case {
    const char* what;
    std::uint32_t source;
    std::uint32_t sink;
    bool shared;
  };
  // In the first row, source 10 monitors sink 1, which is built on "probe", and sink 2 is built on
  // "probe" too: both give "sink probe". Source 14 goes through source 13 to "card 1", the key of
  // sink 4.
  const Case cases[] = {
      {"a monitor of a remapped sink and another remapped on the same master", 10, 2, true},
      {"a card's microphone and its speakers", 12, 3, true},
      {"a card's monitor and its speakers", 11, 3, true},
      {"a remapped microphone on a headset and the headset's sink", 14, 4, true},
      {"one card's microphone and another's speakers", 13, 3, false},
      {"a pipe source and the rig's speaker", 15, 2, false},
      {"a pipe source and a card's speakers", 15, 3, false},
  };
  const ListedDevices devices = Desktop();
  for (const Case& c : cases) {
    const std::optional<std::string> source = SourceClock(devices, c.source);
    const std::optional<std::string> sink = SinkClock(devices, c.sink);
    // Both must be named before the comparison below dereferences them; a failure here ends the
    // test, leaving later rows unchecked.
    ASSERT_TRUE(source && sink) << c.what;
    // Only equality is checked, so the wording of the keys may change.
    EXPECT_EQ(*source == *sink, c.shared) << c.what << ": " << *source << " against " << *sink;
  }
}

TEST(DeviceClock, ABrokenListingNamesNoClock) {
  const ListedDevices devices = Desktop();
  EXPECT_EQ(SinkClock(devices, 42), std::nullopt) << "no such sink";
  EXPECT_EQ(SourceClock(devices, 2), std::nullopt) << "a sink's index is no source's";
  // The walk alternates between sinks 5 and 6 until the depth passes the limit.
  EXPECT_EQ(SinkClock(devices, 5), std::nullopt) << "virtual sinks built on each other";
  EXPECT_EQ(SinkClock(devices, 7), std::nullopt) << "built on a sink that is not listed";
  // The monitor itself is found; its sink index, 99, is not.
  EXPECT_EQ(SourceClock(devices, 16), std::nullopt) << "a monitor of a sink that is not listed";
}

}  // namespace
