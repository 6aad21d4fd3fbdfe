// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/chain_output_match.h"

#include "dsp/random.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using Block = std::array<std::uint8_t, BlockSize>;

// The chain's output for one block, with the noise generator at `seed`;
// `seed` moves on when Distortion ran.
Block Processed(std::span<const std::uint8_t> input, const TEffectSettings& settings, std::uint32_t& seed) {
  Block block;
  std::copy_n(input.begin(), BlockSize, block.begin());
  RandomSeed = seed;
  ProcessBlock(block.data(), BlockSize, BlockSize, settings);
  seed = RandomSeed;
  return block;
}

// How many bytes at the start of `bytes` are one of the server's fills, all the same.
std::size_t LeadingFill(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || (bytes[0] != kSinkSilence && bytes[0] != kPipeWireFill)) return 0;
  const std::uint8_t fill = bytes[0];
  return static_cast<std::size_t>(
      std::find_if(bytes.begin(), bytes.end(), [fill](std::uint8_t b) { return b != fill; }) - bytes.begin());
}

// Whether `block` stands at `at`, its head perhaps replaced by the server's
// fill; `cut` tells whether it was.
bool BlockInPlace(std::span<const std::uint8_t> output, std::size_t at, const Block& block, bool& cut) {
  if (at + BlockSize > output.size()) return false;
  const auto place = output.subspan(at, BlockSize);
  const std::size_t head = LeadingFill(place);
  cut = head > 0 && !std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(head), place.begin());
  return std::equal(block.begin() + static_cast<std::ptrdiff_t>(head), block.end(),
                    place.begin() + static_cast<std::ptrdiff_t>(head));
}

// Where `block` first stands, whole or with its head lost to lateness:
// found by its last bytes, which a late block keeps unless it lost nearly
// all of itself.
std::optional<std::size_t> FirstPlace(std::span<const std::uint8_t> output, const Block& block, bool& cut) {
  constexpr std::ptrdiff_t tail = 256;
  const std::boyer_moore_horspool_searcher searcher(block.end() - tail, block.end());
  for (auto from = output.begin();; ++from) {
    from = std::search(from, output.end(), searcher);
    if (from == output.end()) return std::nullopt;
    const std::ptrdiff_t start = from - output.begin() + tail - BlockSize;
    if (start >= 0 && BlockInPlace(output, static_cast<std::size_t>(start), block, cut))
      return static_cast<std::size_t>(start);
  }
}

// Where `block` stands within a few blocks of `at`, as bytes after `at`
// (negative: before it).
std::optional<std::ptrdiff_t> ShiftNear(std::span<const std::uint8_t> output, std::size_t at, const Block& block) {
  constexpr std::size_t reach = std::size_t{4} * BlockSize;
  const std::size_t from = at > reach ? at - reach : 0;
  const auto near = output.subspan(from, std::min(output.size() - from, 2 * reach + BlockSize));
  const auto found = std::search(near.begin(), near.end(), block.begin(), block.end());
  if (found == near.end()) return std::nullopt;
  return static_cast<std::ptrdiff_t>(from) + (found - near.begin()) - static_cast<std::ptrdiff_t>(at);
}

// Where a block stands against its place, as ShiftNear found it: sound lost
// before it stands it earlier, sound added later.
std::string Placed(std::optional<std::ptrdiff_t> shift) {
  if (!shift) return "nowhere within four blocks";
  if (*shift == 0) return "in its place";
  return std::to_string(std::abs(*shift)) + " bytes " + (*shift > 0 ? "later" : "earlier");
}

// What stands at `at` instead of `block`: how many bytes differ and the
// first of them, and whether the block stands a little earlier or later
// (sound lost or added before it).
std::string DescribeMismatch(std::span<const std::uint8_t> output, std::size_t at, const Block& block) {
  if (at + BlockSize > output.size()) return "the output ends there";
  const auto place = output.subspan(at, BlockSize);
  std::size_t differ = 0;
  std::size_t first = BlockSize;
  for (std::size_t i = 0; i < BlockSize; ++i) {
    if (place[i] == block[i]) continue;
    if (differ++ == 0) first = i;
  }
  if (differ == 0) return "it stands there whole";
  std::string text = std::to_string(differ) + " of " + std::to_string(BlockSize) + " bytes differ, the first at byte " +
                     std::to_string(first) + " (" + std::to_string(place[first]) + " for " +
                     std::to_string(block[first]) + ")";
  return text + "; the block stands " + Placed(ShiftNear(output, at, block));
}

// Walks the blocks of one phase from the first one found on.
ChainOutputMatch WalkPhase(std::span<const std::uint8_t> output, std::span<const std::uint8_t> signal,
                           std::span<const TEffectSettings> settings, std::uint32_t firstSeed, std::int32_t phase) {
  ChainOutputMatch result;
  result.phase = phase;
  result.blocksPerSettings.assign(settings.size(), 0);
  const std::size_t wholeBlocks = (signal.size() - static_cast<std::size_t>(phase)) / BlockSize;
  std::size_t current = 0;
  std::uint32_t seed = firstSeed;
  std::size_t at = 0;
  for (std::size_t j = 0; j < wholeBlocks; ++j) {
    const auto input = signal.subspan(static_cast<std::size_t>(phase) + j * BlockSize, BlockSize);
    bool found = false;
    for (std::size_t s = current; s < settings.size() && !found; ++s) {
      std::uint32_t nextSeed = seed;
      const Block expected = Processed(input, settings[s], nextSeed);
      bool cut = false;
      if (j == 0) {
        const std::optional<std::size_t> start = FirstPlace(output, expected, cut);
        if (!start) continue;
        result.firstBlockAt = *start;
        at = *start;
      } else if (!BlockInPlace(output, at, expected, cut)) {
        continue;
      }
      if (cut) ++result.cut;
      found = true;
      current = s;
      seed = nextSeed;
      at += BlockSize;
    }
    if (!found) {
      result.failure = "block " + std::to_string(j) + " of " + std::to_string(wholeBlocks) + " (output index " +
                       std::to_string(at) + ") matches none of the settings from number " + std::to_string(current) +
                       " on";
      if (j > 0) {
        std::uint32_t lastSeed = seed;
        result.failure += "; against number " + std::to_string(current) + ", " +
                          DescribeMismatch(output, at, Processed(input, settings[current], lastSeed));
        if (j + 1 < wholeBlocks) {
          const auto next = signal.subspan(static_cast<std::size_t>(phase) + (j + 1) * BlockSize, BlockSize);
          result.failure += "; the next block stands " +
                            Placed(ShiftNear(output, at + BlockSize, Processed(next, settings[current], lastSeed)));
        }
      }
      return result;
    }
    ++result.blocks;
    ++result.blocksPerSettings[current];
  }
  result.matched = wholeBlocks > 0;
  if (!result.matched) result.failure = "the signal holds no whole block";
  return result;
}

}  // namespace

ChainOutputMatch MatchChainOutput(std::span<const std::uint8_t> output, std::span<const std::uint8_t> signal,
                                  std::span<const TEffectSettings> settings, std::uint32_t firstSeed) {
  ChainOutputMatch best;
  best.failure = "no settings given";
  if (settings.empty()) return best;
  const std::uint32_t seedBefore = RandomSeed;
  best.failure = "the first block is nowhere in the output, at any phase";
  for (std::int32_t phase = 0; phase < BlockSize; ++phase) {
    ChainOutputMatch walk = WalkPhase(output, signal, settings, firstSeed, phase);
    if (walk.matched) {
      best = std::move(walk);
      break;
    }
    if (walk.blocks > best.blocks) best = std::move(walk);
  }
  RandomSeed = seedBefore;
  return best;
}
