// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-click-lag: measures the lag from input to output of whatever runs
// between pmic.monitor and pspk on the probe rig. Plays a click train into
// pmic, records probe.monitor (left: input, right: output) and prints one line
// per click, then the dropouts, optionally the CPU use of a process over the
// run, and last:
//   latency_ms median=M min=A max=B clicks=N
// Usage: quarvel-click-lag [--seconds S] [--pid PID] [--keep FILE]
// --keep writes the recording to FILE as it was read: raw 8-bit unsigned
// stereo at 44100 Hz, left the input and right the output.
#include "platform/testing/pulse_simple_io.h"
#include "tools/measure/click_train.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 44100;

struct Options {
  std::uint32_t seconds = 30;
  std::optional<long> pid;
  std::string keep;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      o.seconds = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--pid" && i + 1 < argc) {
      o.pid = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (o.seconds < 2) return std::nullopt;
  return o;
}

// User plus system time of a process so far, in seconds; nullopt when it is gone.
std::optional<double> CpuSeconds(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // Fields after the command name in parentheses; utime and stime are 14 and 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::stoul(field);
    if (n == 15) stime = std::stoul(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool WriteRecording(const std::string& path, const std::vector<std::uint8_t>& recording) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(recording.data()), static_cast<std::streamsize>(recording.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: quarvel-click-lag [--seconds S (2 or more)] [--pid PID] [--keep FILE]\n");
    return 2;
  }
  const ClickTrainShape shape;
  SimpleRecording probe("probe.monitor", 2);
  // An idle null sink may start its monitor up to two seconds late.
  const auto warmUpEnd = Clock::now() + 5s;
  while (probe.size() < kRate && probe.ok() && Clock::now() < warmUpEnd) std::this_thread::sleep_for(10ms);
  if (!probe.ok() || probe.size() == 0) {
    std::fprintf(stderr, "quarvel-click-lag: cannot record probe.monitor (is the probe rig loaded?)\n");
    return 1;
  }

  const std::optional<double> cpuBefore = options->pid ? CpuSeconds(*options->pid) : std::nullopt;
  const auto begin = Clock::now();
  {
    SimplePlayback clicks("pmic", MakeClickTrain(shape, options->seconds));
    while (!clicks.finished()) std::this_thread::sleep_for(50ms);
    if (!clicks.ok()) {
      std::fprintf(stderr, "quarvel-click-lag: cannot play into pmic\n");
      return 1;
    }
  }
  std::this_thread::sleep_for(1500ms);  // the last click's way through
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  const std::optional<double> cpuAfter = options->pid ? CpuSeconds(*options->pid) : std::nullopt;
  const std::vector<std::uint8_t> recording = probe.stop();
  if (!options->keep.empty() && !WriteRecording(options->keep, recording)) {
    std::fprintf(stderr, "quarvel-click-lag: cannot write the recording to %s\n", options->keep.c_str());
    return 1;
  }

  const ClickLags lags = MeasureClickLags(recording, shape);
  for (std::size_t i = 0; i < lags.lagsSamples.size(); ++i)
    std::printf("click %zu lag_ms=%.2f\n", i + 1, lags.lagsSamples[i] * 1000.0 / kRate);
  for (const std::size_t at : lags.dropoutsAt) std::printf("dropout at_s=%.3f\n", static_cast<double>(at) / kRate);
  std::printf("clicks_sent=%u dropouts=%zu\n", lags.clicksSent, lags.dropouts());
  if (options->pid) {
    if (cpuBefore && cpuAfter) {
      std::printf("cpu pid=%ld percent=%.3f over_s=%.1f\n", *options->pid, 100.0 * (*cpuAfter - *cpuBefore) / wall,
                  wall);
    } else {
      std::printf("cpu pid=%ld gone\n", *options->pid);
    }
  }
  const std::optional<LagSummary> s = Summarize(lags.lagsSamples, kRate);
  if (!s) {
    std::printf("latency_ms median=none min=none max=none clicks=0\n");
    return 1;
  }
  std::printf("latency_ms median=%.2f min=%.2f max=%.2f clicks=%zu\n", s->medianMs, s->minMs, s->maxMs,
              lags.lagsSamples.size());
  return 0;
}
