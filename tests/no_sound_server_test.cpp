// SPDX-License-Identifier: GPL-3.0-or-later
// No sound server at all, or one that takes the connection and never
// answers: Start, Stop and the switches still answer at once, the window
// stays usable and closes with exit code 0. The program says on stderr, once,
// that no server answers while it tries; after Stop it stops trying.

#include "tests/support/quarvel_window.h"
#include "tests/support/silent_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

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

// How often the program tells on stderr that no server answers.
enum class Told { Once, Never, AtMostOnce };

struct Case {
  const char* name;
  Server server;
  std::vector<QRect> presses;  // buttons pressed before a switch is tried
  Told told;
};

// What the program says when the server refuses, and when it takes the
// connection and never answers (after 3 s).
constexpr char kRefused[] = "no sound server answers";
constexpr char kSilent[] = "the sound server did not answer within";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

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

  const std::string said = GetParam().server == Server::None ? kRefused : kSilent;
  // Long enough for a silent server's attempt to be given up.
  const bool toldAtAll = WaitFor([&] { return program.log().find(said) != std::string::npos; }, 5s);
  const std::size_t times = Occurrences(program.log(), said);
  switch (GetParam().told) {
    case Told::Once:
      EXPECT_TRUE(toldAtAll) << program.log();
      EXPECT_EQ(times, 1u) << program.log();
      break;
    case Told::Never:
      EXPECT_EQ(times, 0u) << program.log();
      break;
    case Told::AtMostOnce:
      EXPECT_LE(times, 1u) << program.log();
      break;
  }

  EXPECT_EQ(program.closeAndAnswerYes(), 0) << program.log();
}

INSTANTIATE_TEST_SUITE_P(
    Presses, NoSoundServerTest,
    // Stop right after Start may come before the refusal, which then is not told.
    ::testing::Values(Case{"Start", Server::None, {Place::Start}, Told::Once},
                      Case{"StartTwice", Server::None, {Place::Start, Place::Start}, Told::Once},
                      Case{"StopWithoutStart", Server::None, {Place::Stop}, Told::Never},
                      Case{"StartThenStop", Server::None, {Place::Start, Place::Stop}, Told::AtMostOnce},
                      Case{"StartOnASilentServer", Server::Silent, {Place::Start}, Told::Once},
                      Case{"StartThenStopOnASilentServer", Server::Silent, {Place::Start, Place::Stop}, Told::Never}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
