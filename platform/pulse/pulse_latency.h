// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffering asked of the server, in microseconds of sound, and the lead
// of the fixed lag. The lag from a sample's recording to its playing is
//   the block (2048 bytes: 46.44 ms; a sample waits until its block is full)
//   + the lead (kPulsePlaybackLeadUs; kPulsePlaybackLeadOneClockUs on a
//     server that runs every device on one clock)
//   + how far the server's read position has run past the block's last
//     sample when the block is written: the server's sink works in periods
//     (its latency) and hands the recording on once per period, so this is
//     up to a period and the same for every block of a run.
// The period is the smallest latency any stream on the device asks for; of
// ours, the playback asks the sink for tlength - 2 x minreq (here 8 ms) and
// the recording asks the source for its fragment. The server hands the
// recording on once a period; between blocks the connection rests through
// those pieces (PulseInput::restUntilTheNextBlock), so a shorter period costs
// the server more work but no longer wakes the connection's thread for each
// piece. Longer periods let the block's end fall anywhere in a period, so
// blocks come late by up to a period and lose their late parts. Measured side by side on the
// probe rig with bench/compare and with builds that took these settings from
// the environment; the figures are in bench/README.md ("The fixed lag:
// settings tried").

#include <cstdint>

// Recording: the source's latency. 512 frames at 44100 Hz (a quarter of a
// 2048-byte block), longer than the playback's period so that the playback
// sets the pace on a shared device, short enough that a separate capture
// device hands a full block on within about 12 ms.
inline constexpr std::uint32_t kPulseRecordFragmentUs = 11610;
// Recording on a server that runs every device on one clock (PipeWire): its
// pulse server hands the recording on in pieces of the fragment asked for,
// whatever its graph's cycle, so a fragment of one 2048-byte block of the
// program's 8-bit mono 44.1 kHz recording brings each block in one piece
// (one wake-up of the connection's thread instead of four) at the same lag:
// the block is complete with its last piece either way.
inline constexpr std::uint32_t kPulseRecordFragmentOneClockUs = 46440;
// Playback: the most the server may hold of what we wrote, and how much it
// must miss before it asks for more; together they set the sink's period
// (tlength - 2 x minreq = 8 ms). The player writes on its own schedule, a
// block as each recorded one is done, with prebuffering off, so a request
// from the server is only a wake-up of the connection's thread. PipeWire's
// pulse server asks once per minreq of sound played: with 46 ms it asked
// after every block (and most starts there landed a 256-frame cycle late);
// with about a second, both servers ask about once a second.
inline constexpr std::uint32_t kPulsePlaybackTargetUs = 2000000;
inline constexpr std::uint32_t kPulsePlaybackRequestUs = 996000;
// How far ahead of the server's read position the first block after a
// start goes: the margin by which each next block is early. A block later
// than that loses its late part.
inline constexpr std::uint32_t kPulsePlaybackLeadUs = 5000;
// On a server that runs every device on one clock (PipeWire) the lead is a
// graph cycle longer. The graph runs in cycles of the largest power of two
// frames within the shortest latency a stream asks for: 256 frames (5.8 ms)
// for the playback's 8 ms period. A block then reaches the server in the
// gap between two cycles, and with a lead shorter than a cycle its slot
// begins in the next one: the margin is only the time to that cycle. After
// the server came back, a stream's blocks were seen to land a whole cycle
// later than its first one, from the next block on or from seconds later;
// with the bare lead each of them then lost its first 36 bytes to zeros.
inline constexpr std::uint32_t kPulseGraphCycleUs = 5805;
inline constexpr std::uint32_t kPulsePlaybackLeadOneClockUs = kPulsePlaybackLeadUs + kPulseGraphCycleUs;
// The lead of the first block on a server with one clock or several.
constexpr std::uint32_t PulsePlaybackLeadUs(bool oneClock) {
  return oneClock ? kPulsePlaybackLeadOneClockUs : kPulsePlaybackLeadUs;
}
// Where the recording and playback devices may run on clocks of their own,
// the first block goes further ahead by up to the recording's piece (see
// PulseOutput::anchorLeadBytes), at most this much.
inline constexpr std::uint32_t kPulseLongestPieceUs = 25000;
