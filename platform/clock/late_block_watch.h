// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells when the fixed lag no longer holds on a server that plays on the
// recording's clock. A block that came late for its slot is a hold-up: it
// loses its late part and the next ones play in their slots again. But when
// the server itself skips a stretch of recording (its graph missed cycles,
// say while its process was held up), every block from then on arrives
// that much after its slot: each loses its head, or the whole of it,
// for good. Blocks late one after another, each at its own pace rather than
// in the rush that follows a hold-up of the program, say so; the player
// then fixes the lag anew.
//
// Plain computation: the caller says when each block goes out and whether
// the server's last report showed the one before it late.

#include <cstdint>

class LateBlockWatch {
 public:
  // `blocksInARow` late blocks, each at least `paceSeconds` after the one
  // before, mean the lag is lost.
  explicit LateBlockWatch(std::int32_t blocksInARow = 3, double paceSeconds = 0.02);

  // A block goes out at `nowSeconds` (any steady clock); `lastWasLate`: the
  // block before it reached the server after its slot had begun. True when
  // the lag is lost and this block should fix it anew; the watch then
  // starts over.
  bool onBlock(double nowSeconds, bool lastWasLate);

  // The lag was fixed anew for another reason (a start, a new stream).
  void reset();

 private:
  std::int32_t blocksInARow_;
  double paceSeconds_;
  bool haveLast_ = false;
  double lastAt_ = 0;
  std::int32_t lateInARow_ = 0;
};
