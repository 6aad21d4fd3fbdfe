// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-audio-back: how long after the sound server has come back
// whatever runs between pmic.monitor and pspk on the probe rig plays again.
// Plays a pattern into pmic at once (a live microphone) and records
// pspk.monitor; audio is back where the recording first holds 2048 bytes of
// the pattern unchanged (what comes out before may be the sink's silence or
// the server's own start-up sound, whatever its bytes). Its time is read
// from the recording's own clock: a byte at index i of a recording that
// held n bytes at time t was played at t - (n - i) / 44100 s. Prints
//   audio_back_s=S
// S counted from --since (nanoseconds since the epoch, e.g. `date +%s%N`
// when the server answered; default: this program's start), or
// audio_back_s=none when the pattern did not come out before it ended.
// Usage: quarvel-audio-back [--since NS] [--seconds S]
#include "platform/testing/pulse_simple_io.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kCheckBytes = 2048;
constexpr std::size_t kKeyBytes = 8;

struct Options {
  SystemClock::time_point since = SystemClock::now();
  std::uint32_t seconds = 5;  // how long the pattern plays, and so the most that is waited
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--since" && i + 1 < argc) {
      o.since = SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
          std::chrono::nanoseconds(std::strtoll(argv[++i], nullptr, 10))));
    } else if (arg == "--seconds" && i + 1 < argc) {
      o.seconds = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return std::nullopt;
    }
  }
  if (o.seconds < 1) return std::nullopt;
  return o;
}

// Bytes that never repeat within the pattern's length, over the whole range.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 12345;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

std::uint64_t KeyAt(const std::uint8_t* at) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < kKeyBytes; ++i) key = key << 8 | at[i];
  return key;
}

// Where in the pattern each run of kKeyBytes bytes stands.
std::unordered_map<std::uint64_t, std::size_t> IndexPattern(const std::vector<std::uint8_t>& pattern) {
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (std::size_t p = 0; p + kKeyBytes <= pattern.size(); ++p) index.emplace(KeyAt(pattern.data() + p), p);
  return index;
}

// True when kCheckBytes bytes of the recording from `at` stand unchanged in
// the pattern.
bool PatternAt(const std::vector<std::uint8_t>& bytes, std::size_t at, const std::vector<std::uint8_t>& pattern,
               const std::unordered_map<std::uint64_t, std::size_t>& index) {
  const auto found = index.find(KeyAt(bytes.data() + at));
  if (found == index.end() || found->second + kCheckBytes > pattern.size()) return false;
  return std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kCheckBytes),
                    pattern.begin() + static_cast<std::ptrdiff_t>(found->second));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: quarvel-audio-back [--since NS] [--seconds S (1 or more)]\n");
    return 2;
  }
  const std::vector<std::uint8_t> pattern = Pattern(std::size_t{options->seconds} * kRate);
  const std::unordered_map<std::uint64_t, std::size_t> index = IndexPattern(pattern);
  SimpleRecording heard("pspk.monitor");
  SimplePlayback live("pmic", pattern);

  std::optional<SystemClock::time_point> at;  // when the first byte of the pattern came out
  std::size_t next = 0;                       // the next recording index to look at
  while (!at && !live.finished()) {
    std::this_thread::sleep_for(2ms);
    const SystemClock::time_point now = SystemClock::now();
    const std::vector<std::uint8_t> bytes = heard.snapshot();
    for (; next + kCheckBytes <= bytes.size(); ++next) {
      if (!PatternAt(bytes, next, pattern, index)) continue;
      at = now - std::chrono::duration_cast<SystemClock::duration>(
                     std::chrono::duration<double>(double(bytes.size() - next) / kRate));
      break;
    }
  }
  if (!heard.ok() || !live.ok()) {
    std::fprintf(stderr, "quarvel-audio-back: cannot record pspk.monitor or play into pmic (is the probe rig up?)\n");
    return 1;
  }
  if (!at) {
    std::printf("audio_back_s=none\n");
    return 1;
  }
  std::printf("audio_back_s=%.3f\n", std::chrono::duration<double>(*at - options->since).count());
  return 0;
}
