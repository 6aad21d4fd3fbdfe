#pragma once
// The buffering asked of the server, in microseconds of sound. The server's
// own defaults hold about two seconds; these keep the path from input to
// output short while playback never runs dry. Chosen by measurement with
// bench/measure-latency on the probe rig, loopback of 6 x 2048-byte blocks
// (tools/measure/compare-latency):
//   fragment 5 ms, lead 5 ms:  54-55 ms, no dropouts, about 2% of a core
//   fragment 10 ms, lead 10 ms: 61 ms, no dropouts, about 1.3% of a core
//   fragment 2 ms, lead 1 ms:   48.5-51.6 ms, with dropouts, 3.3% of a core
// The source delivers what it captured once per fragment, so a fragment
// shorter than the lead would only cost wake-ups; a lead shorter than the
// jitter of block arrival (about one fragment) runs the output dry.

#include <cstdint>

// Recording: the source's latency, and so how late at most a full buffer
// is noticed.
inline constexpr std::uint32_t kPulseRecordFragmentUs = 5000;
// Playback: the most the server may hold of what we wrote. Blocks arrive
// whole, so this only has to take a block (46.4 ms) and the lead at once; the
// server never holds more than we have written.
inline constexpr std::uint32_t kPulsePlaybackTargetUs = 100000;
// How much the server must miss before it asks for more: about one block, so
// that it asks once per block rather than every few milliseconds.
inline constexpr std::uint32_t kPulsePlaybackRequestUs = 46000;
// Playback starts once this much is queued at the server.
inline constexpr std::uint32_t kPulsePlaybackStartUs = 1000;
// The silence played first whenever playback starts from empty: the margin
// by which each next block is early.
inline constexpr std::uint32_t kPulsePlaybackLeadUs = 10000;
