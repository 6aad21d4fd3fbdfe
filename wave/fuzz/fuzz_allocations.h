// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps account of the blocks that the wave components take from the heap.
// Linking fuzz_allocations.cpp into a test program replaces the global
// operator new and delete: every allocation still comes from malloc (so the
// sanitizers see them as usual), and those made with the nothrow forms, the
// ones the wave heap uses for buffers, headers and copies, are kept in a list
// until they are deleted.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// How many nothrow allocations are not deleted yet.
std::size_t LiveNothrowBlockCount();
// The serial number of the live nothrow allocation that starts at p (1 for
// the first one the program made, and so on), or 0 when there is none. An
// address that the heap hands out again gets a new number, so a serial tells
// a block apart from a later one at the same address.
std::uint64_t LiveNothrowBlockSerial(const void* p);

}  // namespace fuzz
