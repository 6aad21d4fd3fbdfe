// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-loopback: the recorder wired to the player with no effects, for
// measurements (bench/measure-latency) and by-ear checks. Runs until the
// given time is up or until SIGINT/SIGTERM.
// Usage: quarvel-loopback [--seconds S] [--buffers N] [--size BYTES]
//                         [--in-device K] [--out-device K]   (K: 0..9; default: the wave mapper)
#include "platform/api/mmsystem.h"
#include "platform/pulse/pulse_backend.h"
#include "tools/measure/wave_loopback.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The only thing the signal handler shares with the rest of the program. Qt calls are not safe
// inside a signal handler, so the handler just sets this flag and a timer in main acts on it.
std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested = true; }

struct Options {
  WaveLoopbackSettings settings;
  long seconds = 0;  // 0: until a signal
};

// Maps K to wvDevice0 + K, so "3" gives wvDevice0 + 3; a number outside 0..9 gives nullopt, which
// Parse turns into a usage error.
std::optional<TEWDev> DeviceArg(const char* text) {
  const long k = std::strtol(text, nullptr, 10);
  if (k < 0 || k > 9) return std::nullopt;
  return static_cast<TEWDev>(wvDevice0 + k);
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  // Takes the arguments as name and value pairs; a repeated option overwrites the earlier value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--seconds") {
      o.seconds = std::strtol(value, nullptr, 10);
    } else if (arg == "--buffers") {
      o.settings.maxBuffers = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    } else if (arg == "--size") {
      o.settings.bufferSize = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    } else if (arg == "--in-device" || arg == "--out-device") {
      const std::optional<TEWDev> device = DeviceArg(value);
      if (!device) return std::nullopt;
      (arg == "--in-device" ? o.settings.inputDevice : o.settings.outputDevice) = *device;
    } else {
      return std::nullopt;
    }
  }
  // With the program name counted, whole pairs make argc odd: "--seconds 5" gives 3, while a lone
  // "--seconds" gives 2, which the loop above never looks at and this rejects.
  if (argc % 2 == 0 || o.seconds < 0 || o.settings.maxBuffers < 1 || o.settings.maxBuffers > 9 ||
      o.settings.bufferSize < 16)
    return std::nullopt;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: quarvel-loopback [--seconds S] [--buffers 1..9] [--size BYTES>=16] "
                 "[--in-device 0..9] [--out-device 0..9]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  SetWaveBackend(MakePulseBackend());
  // Installed before Start, so a signal that arrives while the devices open is kept in the flag
  // and ends the run at the first tick of the timer below.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  WaveLoopback loopback(options->settings);
  if (!loopback.Start()) {
    std::fprintf(stderr, "quarvel-loopback: cannot open the sound devices (is a sound server running?)\n");
    return 1;
  }
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (stopRequested) app.quit();
  });
  // A signal therefore ends the event loop within about a tenth of a second.
  watch.start(100);
  if (options->seconds > 0)
    QTimer::singleShot(static_cast<int>(options->seconds * 1000), &app, &QCoreApplication::quit);
  app.exec();
  // Reached by the time limit and by a signal alike, so the counts are printed either way.
  loopback.Stop();
  std::printf("quarvel-loopback: blocks_played=%llu blocks_skipped=%llu most_queued=%d\n",
              static_cast<unsigned long long>(loopback.blocksPlayed()),
              static_cast<unsigned long long>(loopback.blocksSkipped()), loopback.mostQueued());
  return 0;
}
