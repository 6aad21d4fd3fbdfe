// quarvel-skewed-sink: a playback device "skewed" on the probe rig whose
// clock runs PPM parts per million fast (or slow, below zero) against the
// rig's, passed on into pspk (see SkewedSink). Runs until SIGINT/SIGTERM.
// Usage: quarvel-skewed-sink --ppm PPM [--folder DIR]   (default folder: /tmp)
#include "tools/measure/skewed_sink.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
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
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--ppm") {
      ppm = std::strtod(argv[i + 1], &end);
      haveppm = end != argv[i + 1] && *end == '\0' && ppm > -5000 && ppm < 5000;
    } else if (arg == "--folder") {
      folder = argv[i + 1];
    } else {
      haveppm = false;
      break;
    }
  }
  if (!haveppm || argc % 2 == 0) {
    std::fprintf(stderr, "usage: quarvel-skewed-sink --ppm PPM (-5000..5000) [--folder DIR]\n");
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  SkewedSink sink(ppm, folder);
  if (sink.ok()) {
    std::printf("quarvel-skewed-sink: sink %s at %+.1f ppm\n", sink.name().c_str(), ppm);
    std::fflush(stdout);
  }
  while (!stopRequested && sink.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!sink.ok()) {
    std::fprintf(stderr, "quarvel-skewed-sink: %s\n", sink.failure().c_str());
    return 1;
  }
  std::printf("quarvel-skewed-sink: frames_read=%llu late_reads=%llu\n",
              static_cast<unsigned long long>(sink.framesRead()), static_cast<unsigned long long>(sink.lateReads()));
  return 0;
}
