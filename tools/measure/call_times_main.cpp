// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-call-times: how long the recorder's and the player's calls hold
// the calling (window) thread, side by side against three servers: the one
// PULSE_SERVER names (the probe rig), none at all (a socket path nobody
// listens on), and one that takes the connection and never answers (a
// listening socket nobody serves). Each round starts the recorder wired to
// the player (WaveLoopback, as the Start button does), runs the event loop
// for --hold ms and stops (as Stop does). Timed on this thread: every Start,
// every Stop, and every batch of window messages handled (the devices' open
// reports, full recording buffers passed on to the player, blocks played).
// Prints one line per server:
//   server=NAME timed=N longest_ms=L median_ms=M blocks=B
// Usage: quarvel-call-times [--rounds N] [--hold MS]
#include "platform/api/event_loop.h"
#include "platform/api/mmsystem.h"
#include "platform/pulse/pulse_backend.h"
#include "tools/measure/wave_loopback.h"

#include <QCoreApplication>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  int rounds = 20;
  int holdMs = 500;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rounds") {
      o.rounds = std::atoi(argv[i + 1]);
    } else if (arg == "--hold") {
      o.holdMs = std::atoi(argv[i + 1]);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || o.rounds < 1 || o.holdMs < 1) return std::nullopt;
  return o;
}

// A listening socket that nobody serves: the kernel takes the connections,
// nothing ever answers.
class SilentSocket {
 public:
  SilentSocket() {
    char folder[] = "/tmp/quarvel-call-times.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/native";
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  bool ok() const { return ok_; }
  std::string address() const { return "unix:" + path_; }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

struct Row {
  std::vector<double> ms;
  std::uint64_t blocks = 0;
};

template <class Call>
void Timed(Row& row, Call call) {
  const auto begin = Clock::now();
  call();
  row.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
}

Row Measure(const std::string& server, const Options& options) {
  setenv("PULSE_SERVER", server.c_str(), 1);
  SetWaveBackend(MakePulseBackend());
  Row row;
  {
    WaveLoopback loopback;
    for (int round = 0; round < options.rounds; ++round) {
      Timed(row, [&] { loopback.Start(); });
      const auto end = Clock::now() + std::chrono::milliseconds(options.holdMs);
      while (Clock::now() < end) {
        Timed(row, [] { ProcessMessages(); });
        std::this_thread::sleep_for(1ms);
      }
      Timed(row, [&] { loopback.Stop(); });
      Timed(row, [] { ProcessMessages(); });
    }
    row.blocks = loopback.blocksPlayed();
  }
  SetWaveBackend(nullptr);
  return row;
}

void Print(const char* name, Row row) {
  std::sort(row.ms.begin(), row.ms.end());
  std::printf("server=%s timed=%zu longest_ms=%.3f median_ms=%.3f blocks=%llu\n", name, row.ms.size(), row.ms.back(),
              row.ms[row.ms.size() / 2], static_cast<unsigned long long>(row.blocks));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  const char* rig = std::getenv("PULSE_SERVER");
  if (!options || rig == nullptr) {
    std::fprintf(stderr, "usage: PULSE_SERVER=ADDRESS quarvel-call-times [--rounds N] [--hold MS]\n");
    return 2;
  }
  const std::string rigAddress = rig;
  QCoreApplication app(argc, argv);
  SilentSocket silent;
  if (!silent.ok()) {
    std::fprintf(stderr, "quarvel-call-times: cannot make a listening socket\n");
    return 1;
  }
  char none[] = "/tmp/quarvel-call-times-none.XXXXXX";
  if (mkdtemp(none) == nullptr) return 1;
  const std::string noServer = std::string("unix:") + none + "/native";
  Print("rig", Measure(rigAddress, *options));
  Print("none", Measure(noServer, *options));
  Print("silent", Measure(silent.address(), *options));
  rmdir(none);
  return 0;
}
