// quarvel-audio-back: how long after the sound server has come back
// whatever runs between pmic.monitor and pspk on the probe rig plays again.
// Plays a pattern into pmic at once (a live microphone) and records
// pspk.monitor; the first byte of the recording other than the sink's
// silence (128) is audio back. Its time is read from the recording's own
// clock: a byte at index i of a recording that held n bytes at time t was
// played at t - (n - i) / 44100 s. Prints
//   audio_back_s=S matched=yes|no
// S counted from --since (nanoseconds since the epoch, e.g. `date +%s%N`
// when the server answered; default: this program's start); matched tells
// whether the 2048 bytes from there on stand unchanged in the pattern, that
// is, the audio back is the input passed through.
// Usage: quarvel-audio-back [--since NS] [--seconds S]
#include "platform/pulse_simple_io.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint8_t kSilence = 128;
constexpr std::size_t kCheckBytes = 2048;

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

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: quarvel-audio-back [--since NS] [--seconds S (1 or more)]\n");
    return 2;
  }
  const std::vector<std::uint8_t> pattern = Pattern(std::size_t{options->seconds} * kRate);
  SimpleRecording heard("pspk.monitor");
  SimplePlayback live("pmic", pattern);

  std::optional<std::size_t> first;           // index of the first byte of sound
  std::optional<SystemClock::time_point> at;  // when it was played
  std::size_t searched = 0;
  while (!live.finished()) {
    std::this_thread::sleep_for(2ms);
    const SystemClock::time_point now = SystemClock::now();
    const std::vector<std::uint8_t> bytes = heard.snapshot();
    if (!first) {
      const auto found = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(searched), bytes.end(),
                                      [](std::uint8_t b) { return b != kSilence; });
      searched = bytes.size();
      if (found == bytes.end()) continue;
      first = static_cast<std::size_t>(found - bytes.begin());
      at = now - std::chrono::duration_cast<SystemClock::duration>(
                     std::chrono::duration<double>(double(bytes.size() - *first) / kRate));
    }
    if (bytes.size() >= *first + kCheckBytes) break;
  }
  if (!heard.ok() || !live.ok()) {
    std::fprintf(stderr, "quarvel-audio-back: cannot record pspk.monitor or play into pmic (is the probe rig up?)\n");
    return 1;
  }
  const std::vector<std::uint8_t> bytes = heard.stop();
  if (!first || bytes.size() < *first + kCheckBytes) {
    std::printf("audio_back_s=none matched=no\n");
    return 1;
  }
  const auto piece = bytes.begin() + static_cast<std::ptrdiff_t>(*first);
  const bool matched = std::search(pattern.begin(), pattern.end(), piece,
                                   piece + static_cast<std::ptrdiff_t>(kCheckBytes)) != pattern.end();
  std::printf("audio_back_s=%.3f matched=%s\n", std::chrono::duration<double>(*at - options->since).count(),
              matched ? "yes" : "no");
  return matched ? 0 : 1;
}
