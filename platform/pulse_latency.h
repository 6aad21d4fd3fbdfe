#pragma once
// The buffering asked of the server, in microseconds of sound. The server's
// own defaults hold about two seconds; these keep the path from input to
// output short while playback still never runs dry. Chosen by measurement
// with bench/measure-latency on the probe rig (see bench/latency.cmake).

#include <cstdint>

// Recording: the server sends what it has captured in pieces of this length,
// so a recording buffer is complete at most this late.
inline constexpr std::uint32_t kPulseRecordFragmentUs = 5000;
// Playback: the most the server holds of what we wrote, and how much it asks
// for at a time.
inline constexpr std::uint32_t kPulsePlaybackTargetUs = 20000;
inline constexpr std::uint32_t kPulsePlaybackRequestUs = 5000;
// Playback starts once this much is queued at the server.
inline constexpr std::uint32_t kPulsePlaybackStartUs = 1000;
