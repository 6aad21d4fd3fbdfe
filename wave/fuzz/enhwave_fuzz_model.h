// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model behind the state-machine fuzzing of TEnhWaveIn and TEnhWaveOut
// (enhwave_fuzz_test.cpp), and the promises it checks.
// Each sequence makes a recorder and a player and runs random steps on them:
// Start, Stop, Open, Close, Play of any size, the setters with values in and
// out of range, the devices filling and playing buffers, device reports handed
// on late, twice, out of order, forged or never, any platform call or the heap
// made to fail, Destroy and a new component at any point. After every step
// (and inside every event) the components' promises are checked:
//  - every block taken from the heap is given back exactly once: the live
//    blocks are exactly the recorder's BufferCount buffers and the player's
//    QueueLength headers and copies, and none is left when both are gone;
//  - OnData only sees a live buffer of the recorder's, with the bytes the
//    device recorded into it, never one the device holds, and each recorded
//    buffer at most once; a recorded buffer reported while recording is
//    never lost;
//  - nothing reaches OnData or OnOpen after Stop, and no event after Destroy;
//  - the player never queues more than 16 blocks, plays copies that stay
//    unchanged, refuses blocks while closed, and keeps none that the device
//    refused;
//  - the flags follow the calls' results as the state tables say, and a
//    component's flag Opened is true exactly while its device is open.

#include <cstdint>

namespace fuzz {

// What the sequences run so far did, for the summary line.
struct Counts {
  long sequences = 0;
  long steps = 0;
  long letters = 0;   // device reports handed on to a component
  long blocks = 0;    // buffers that reached OnData
  long plays = 0;     // blocks the player took
  long failures = 0;  // platform calls made to fail
};

// Runs sequence `index` of the sequences of `seed` on scripted devices that
// it installs for the time being. A broken promise is a test failure naming
// the seed, the index and the last steps; then RunSequence returns false.
bool RunSequence(std::uint64_t seed, std::uint64_t index, Counts& counts);

// The sequence running now ("QUARVEL_FUZZ_SEED=<n> QUARVEL_FUZZ_SEQUENCE=<i>"),
// for a sanitizer report that ends the program.
const char* RunningSequence();

}  // namespace fuzz
