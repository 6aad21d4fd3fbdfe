// No sound server at all, or one that takes the connection and never
// answers: Start, Stop and the switches still answer at once, the window
// stays usable and closes with exit code 0.

#include "tests/support/quarvel_window.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Server { None, Silent };

struct Case {
  const char* name;
  Server server;
  std::vector<QRect> presses;  // buttons pressed before a switch is tried
};

// A socket that takes connections (the kernel queues them) but never reads
// or writes: a server that has stopped answering.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ =
        fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

class NoSoundServerTest : public ::testing::TestWithParam<Case> {};

TEST_P(NoSoundServerTest, WindowAnswersAtOnceAndClosesNormally) {
  // libpulse does not start a server of its own for an address it was given.
  const TemporaryFolder folder;
  const std::string socketPath = folder.path() + "/native";
  std::unique_ptr<SilentServer> silent;
  if (GetParam().server == Server::Silent) {
    silent = std::make_unique<SilentServer>(socketPath);
    ASSERT_TRUE(silent->listening());
  }
  QuarvelWindow program(std::map<std::string, std::string>{{"PULSE_SERVER", "unix:" + socketPath}});
  ASSERT_TRUE(program.shown()) << program.log();

  const auto pressed = Clock::now();
  for (const QRect button : GetParam().presses) ASSERT_TRUE(program.click(button));
  // The switch is clicked after the buttons; it can repaint only once their
  // handlers have returned.
  ASSERT_TRUE(program.clickAndWaitForRepaint(Place::Volume, 3s)) << "the window hung; program said: " << program.log();
  const auto handled = Clock::now();
  std::printf("%s: switch repainted %lld ms after the first press\n", GetParam().name,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(handled - pressed).count()));
  ASSERT_TRUE(program.clickAndWaitForRepaint(Place::Graph, 3s));
  ASSERT_TRUE(program.process().running());

  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

INSTANTIATE_TEST_SUITE_P(
    Presses, NoSoundServerTest,
    ::testing::Values(Case{"Start", Server::None, {Place::Start}},
                      Case{"StartTwice", Server::None, {Place::Start, Place::Start}},
                      Case{"StopWithoutStart", Server::None, {Place::Stop}},
                      Case{"StartThenStop", Server::None, {Place::Start, Place::Stop}},
                      Case{"StartOnASilentServer", Server::Silent, {Place::Start}},
                      Case{"StartThenStopOnASilentServer", Server::Silent, {Place::Start, Place::Stop}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
