// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's command line and its look at the display, before any
// window exists: --help and --version answer without a display, anything
// else on the command line is refused, and a display that X cannot open is
// told in one line with exit code 1 instead of Qt's abort. Another platform
// for Qt (QT_QPA_PLATFORM, or a Wayland session) is not refused.

#include "tests/support/child_process.h"
#include "tests/support/quarvel_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef QUARVEL_PROGRAM
#error "QUARVEL_PROGRAM (the path of the built program) must be defined by the build"
#endif

namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// A display number that no X server on this machine uses.
constexpr char kNoServerDisplay[] = ":9999";

constexpr char kVersionText[] = "quarvel " QUARVEL_VERSION
                                "\nCopyright 2026 the Quarvel Audio DSP developers\nLicense GPL-3.0-or-later "
                                "<https://www.gnu.org/licenses/gpl-3.0.html>\n";
constexpr char kNoDisplayLine[] = "quarvel: no X display (DISPLAY is not set); start it from a desktop session\n";

// Where Qt would draw: the variables it chooses its platform by. An empty
// value leaves the variable out; the test display's DISPLAY is kept.
struct Desktop {
  std::string display;  // "keep": the test's own display
  std::string qtPlatform;
  std::string waylandDisplay;
};

const Desktop kNoDesktop{"", "", ""};
const Desktop kTestDisplay{"keep", "xcb", ""};

std::map<std::string, std::string> EnvironmentFor(const Desktop& desktop) {
  std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", desktop.qtPlatform},
                                                 {"WAYLAND_DISPLAY", desktop.waylandDisplay}};
  if (desktop.display != "keep") environment["DISPLAY"] = desktop.display;
  return environment;
}

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  Desktop desktop;
  int exitCode;
  std::string output;  // standard output begins with it
  std::string error;   // all of standard error
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, AnswersBeforeAnyWindow) {
  if (GetParam().desktop.display == "keep" && std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs the test display: run under scripts/test-env";
  std::vector<std::string> command{QUARVEL_PROGRAM};
  command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  ChildProcess program(command, EnvironmentFor(GetParam().desktop), TestOutputPath("command-line.log"));
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.waitForExit(10s), GetParam().exitCode) << "said: " << program.standardError();
  EXPECT_EQ(program.terminatingSignal(), std::nullopt) << "ended by a signal; said: " << program.standardError();
  EXPECT_THAT(program.standardOutput(), StartsWith(GetParam().output));
  EXPECT_EQ(program.standardError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Case{"Help", {"--help"}, kNoDesktop, 0, "Usage: quarvel [OPTION]\n", ""},
        Case{"ShortHelp", {"-h"}, kNoDesktop, 0, "Usage: quarvel [OPTION]\n", ""},
        Case{"Version", {"--version"}, kNoDesktop, 0, kVersionText, ""},
        Case{"ShortVersion", {"-V"}, kNoDesktop, 0, kVersionText, ""},
        Case{"HelpOnAnUnreachableDisplay", {"--help"}, {kNoServerDisplay, "", ""}, 0, "Usage: quarvel [OPTION]\n", ""},
        Case{"UnknownOption", {"--loud"}, kNoDesktop, 2, "", "quarvel: unknown argument '--loud' (see --help)\n"},
        Case{"FileName", {"voice.wav"}, kNoDesktop, 2, "", "quarvel: unknown argument 'voice.wav' (see --help)\n"},
        Case{"UnknownOptionAfterAGoodOne",
             {"--check-display", "-x"},
             kNoDesktop,
             2,
             "",
             "quarvel: unknown argument '-x' (see --help)\n"},
        Case{"NoDisplay", {}, kNoDesktop, 1, "", kNoDisplayLine},
        Case{"UnreachableDisplay",
             {},
             {kNoServerDisplay, "", ""},
             1,
             "",
             std::string("quarvel: no X display (cannot open DISPLAY=") + kNoServerDisplay +
                 "); start it from a desktop session\n"},
        Case{"XcbAskedForWithoutDisplay", {}, {"", "xcb", "wayland-0"}, 1, "", kNoDisplayLine},
        Case{"XcbWithOptionsWithoutDisplay", {}, {"", "xcb:nograb", ""}, 1, "", kNoDisplayLine},
        // The display as the window would find it, without a window.
        Case{"CheckTheTestDisplay", {"--check-display"}, kTestDisplay, 0, "", ""},
        Case{"CheckWithoutDisplay", {"--check-display"}, kNoDesktop, 1, "", kNoDisplayLine},
        Case{"CheckOtherPlatform", {"--check-display"}, {"", "offscreen", ""}, 0, "", ""},
        Case{"CheckPlatformListWithAnotherOne", {"--check-display"}, {"", "wayland;xcb", ""}, 0, "", ""},
        Case{"CheckWaylandSession", {"--check-display"}, {"", "", "wayland-0"}, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
