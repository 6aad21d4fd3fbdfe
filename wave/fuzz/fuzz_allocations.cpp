// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/fuzz/fuzz_allocations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

struct LiveBlock {
  const void* start;
  std::uint64_t serial;
};

// A fixed table, so that keeping account never allocates itself. The wave
// components hold a few dozen blocks at most (9 buffers, 16 queued blocks of
// two allocations each).
class LiveTable {
 public:
  // Appends an entry with the next serial. A full table ends the program, since dropping the
  // 4097th live block would make the count and later lookups wrong.
  void add(const void* p) {
    std::lock_guard guard(lock_);
    if (count_ == blocks_.size()) {
      std::fputs("fuzz_allocations: more live nothrow blocks than the table holds\n", stderr);
      std::abort();
    }
    blocks_[count_++] = LiveBlock{p, ++lastSerial_};
  }
  // The last entry moves into the gap, so the table isn't kept in serial order: with A, B, C live,
  // removing A leaves C, B.
  void remove(const void* p) {
    if (p == nullptr) return;
    std::lock_guard guard(lock_);
    auto found = find(p);
    // Blocks from the throwing forms were never added, yet their deletes come through here too, so
    // an unknown address is normal.
    if (found == end()) return;
    *found = blocks_[--count_];
  }
  std::uint64_t serial(const void* p) {
    std::lock_guard guard(lock_);
    auto found = find(p);
    return found == end() ? 0 : found->serial;
  }
  std::size_t size() {
    std::lock_guard guard(lock_);
    return count_;
  }

 private:
  std::array<LiveBlock, 4096>::iterator end() { return blocks_.begin() + static_cast<std::ptrdiff_t>(count_); }
  // Looks only at the first count_ entries, as those beyond are stale. The caller must hold lock_,
  // which isn't recursive.
  std::array<LiveBlock, 4096>::iterator find(const void* p) {
    return std::find_if(blocks_.begin(), end(), [p](const LiveBlock& block) { return block.start == p; });
  }

  std::mutex lock_;
  std::array<LiveBlock, 4096> blocks_{};
  std::size_t count_ = 0;
  // Raised before use and never lowered, so 0 stays free to mean "no such block".
  std::uint64_t lastSerial_ = 0;
};

// Built on first use, so allocations made while other files' globals are being initialised already
// find a table.
LiveTable& live() {
  static LiveTable table;
  return table;
}

void* allocateOrThrow(std::size_t size) {
  // malloc(0) may return null. Asking for one byte leaves null to mean only that memory ran out.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateCounted(std::size_t size) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) live().add(p);
  return p;
}

void release(void* p) noexcept {
  // The entry must go before the memory does: after free, another thread could get the same
  // address and add it, and this removal could then take the new entry.
  live().remove(p);
  std::free(p);
}

}  // namespace

namespace fuzz {

std::size_t LiveNothrowBlockCount() { return live().size(); }
std::uint64_t LiveNothrowBlockSerial(const void* p) { return live().serial(p); }

}  // namespace fuzz

// The replaceable global allocation functions, all but the aligned forms
// (which keep their own pairing).
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
