// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-skewed-sink: a device on the probe rig whose clock runs PPM parts
// per million fast (or slow, below zero) against the rig's: with --side
// output (the default) a playback device "skewed" passed on into pspk (see
// SkewedSink), with --side input a recording device "skewedin" fed from
// pmic.monitor (see SkewedSource). Runs until SIGINT/SIGTERM.
// Usage: quarvel-skewed-sink --ppm PPM [--side output|input] [--folder DIR]   (default folder: /tmp)
//          [--pace rig|own] [--piece-ms MS] [--jitter-ms MS]
// --pace (input side): rig, the default, writes as the recording of
// pmic.monitor arrives; own writes from the machine's clock in pieces of
// --piece-ms (default 10), each up to --jitter-ms (default 1) early or late.
#include "tools/measure/skewed_sink.h"
#include "tools/measure/skewed_source.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  double ppm = 0;
  bool haveppm = false;
  std::string folder = "/tmp";
  bool input = false;
  SkewedSourcePace pace;
  const auto milliseconds = [&](const char* text, double& to) {
    char* end = nullptr;
    to = std::strtod(text, &end);
    return end != text && *end == '\0' && to >= 0 && to <= 1000;
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--ppm") {
      ppm = std::strtod(argv[i + 1], &end);
      haveppm = end != argv[i + 1] && *end == '\0' && ppm > -5000 && ppm < 5000;
    } else if (arg == "--folder") {
      folder = argv[i + 1];
    } else if (arg == "--pace") {
      pace.ownTimer = std::string(argv[i + 1]) == "own";
      if (!pace.ownTimer && std::string(argv[i + 1]) != "rig") {
        haveppm = false;
        break;
      }
    } else if (arg == "--piece-ms" || arg == "--jitter-ms") {
      if (!milliseconds(argv[i + 1], arg == "--piece-ms" ? pace.pieceMs : pace.jitterMs)) {
        haveppm = false;
        break;
      }
    } else if (arg == "--side") {
      input = std::string(argv[i + 1]) == "input";
      if (!input && std::string(argv[i + 1]) != "output") {
        haveppm = false;
        break;
      }
    } else {
      haveppm = false;
      break;
    }
  }
  if (!haveppm || argc % 2 == 0 || pace.pieceMs < 1 || pace.jitterMs >= pace.pieceMs) {
    std::fprintf(stderr,
                 "usage: quarvel-skewed-sink --ppm PPM (-5000..5000) [--side output|input] [--folder DIR]\n"
                 "         [--pace rig|own] [--piece-ms MS (1..1000)] [--jitter-ms MS (below the piece)]\n");
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::unique_ptr<SkewedSink> sink;
  std::unique_ptr<SkewedSource> source;
  if (input) {
    source = std::make_unique<SkewedSource>(ppm, folder, pace);
  } else {
    sink = std::make_unique<SkewedSink>(ppm, folder);
  }
  const PipeDevice& device = sink ? sink->device() : source->device();
  if (device.ok()) {
    std::printf("quarvel-skewed-sink: %s %s at %+.1f ppm\n", input ? "source" : "sink", device.name().c_str(), ppm);
    std::fflush(stdout);
  }
  while (!stopRequested && device.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!device.ok()) {
    std::fprintf(stderr, "quarvel-skewed-sink: %s\n", device.failure().c_str());
    return 1;
  }
  if (sink) {
    std::printf("quarvel-skewed-sink: frames_read=%llu late_reads=%llu\n",
                static_cast<unsigned long long>(sink->framesRead()),
                static_cast<unsigned long long>(sink->lateReads()));
  } else {
    std::printf("quarvel-skewed-sink: frames_written=%llu delay_start_frames=%lld delay_end_frames=%lld\n",
                static_cast<unsigned long long>(source->framesWritten()),
                static_cast<long long>(source->delayAtStart()), static_cast<long long>(source->delayLately()));
  }
  return 0;
}
