#pragma once
// The buffering asked of the server, in microseconds of sound. The server's
// own defaults hold about two seconds; these keep the path from input to
// output short while playback does not run dry. Chosen by measurement with
// bench/measure-latency on the probe rig, recorder wired to player with
// 6 x 2048-byte blocks (tools/measure/compare-latency); lag from input to
// output, clicks that showed a gap, whole-process CPU:
//   fragment 5 ms, lead 10 ms:  58.3 ms flat over 60 s, no gap, 1.5% of a core
//   fragment 5 ms, lead 5 ms:   55.3 ms, but over 10 min two gaps (each adds
//                               one lead: 65.2 ms at the end), 1.8%
//   fragment 10 ms, lead 10 ms: 60.7 ms, 1.3%
//   fragment 2 ms, lead 1 ms:   48.5 to 51.6 ms, gaps, 3.3%
// The whole program under load (bench/soak 30, three or four runs at once,
// sanitizer and plain builds): with a 10 ms lead two of three runs had a
// gap, and each gap adds the lead to the lag for good; with 20 ms, seven of
// seven runs had none, at 65.2 to 65.9 ms. A gap is worse than 10 ms more
// delay, so the lead is 20 ms.
// A block is complete once the fragment holding its last byte arrives, so
// blocks arrive up to a fragment apart from their even pace; the lead must
// cover that. The CPU goes mostly to waking up once per fragment.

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
inline constexpr std::uint32_t kPulsePlaybackLeadUs = 20000;
