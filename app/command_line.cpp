// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "app/display_check.h"

#include <cstdio>
#include <string_view>

#ifndef QUARVEL_VERSION
#error "QUARVEL_VERSION (the project's version) must be defined by the build"
#endif

namespace {

// Matches the arguments from left to right against fixed option names, and the first one that
// settles the outcome ends the scan. Requested text goes to standard output, complaints to
// standard error. The display is probed only once the whole list has been accepted, so help and
// version also work where no display exists.
constexpr char kHelp[] =
    "Usage: quarvel [OPTION]\n"
    "Open the Quarvel Audio DSP window: the sound server's default input, changed\n"
    "by the effects switched on in the window, played at once on the default\n"
    "output. Use headphones.\n"
    "\n"
    "Options:\n"
    "  --check-display  check that the window can open on this desktop, and exit\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and the licence and exit\n"
    "\n"
    "Exit status:\n"
    " 0  the window was closed (or the option did what it says)\n"
    " 1  no display to open the window on; one line on stderr says why\n"
    " 2  an argument it does not take\n";

// The copyright holder and the licence, as the other programs of the project
// state them.
constexpr char kVersion[] = "quarvel " QUARVEL_VERSION
                            "\n"
                            "Copyright 2026 the Quarvel Audio DSP developers\n"
                            "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n";

// 0 when the window can open here; else says why and gives 1.
int CheckDisplay() {
  if (const auto problem = DisplayProblem()) {
    std::fprintf(stderr, "quarvel: %s\n", problem->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<int> AnswerBeforeTheWindow(std::span<char* const> arguments) {
  bool checkOnly = false;
  // Viewing each argument as a string_view makes == compare text, where two char pointers would
  // compare addresses.
  for (const std::string_view argument : arguments) {
    if (argument == "-h" || argument == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "-V" || argument == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
    if (argument == "--check-display") {
      // Only noted, so later arguments still count: "--check-display --help" prints the help and
      // gives 0.
      checkOnly = true;
    } else {
      std::fprintf(stderr, "quarvel: unknown argument '%.*s' (see --help)\n", static_cast<int>(argument.size()),
                   argument.data());
      return 2;
    }
  }
  const int displayStatus = CheckDisplay();
  // A good display without the option must give nullopt, not 0: main tests whether a value is
  // present, so 0 would end the program before the window.
  if (checkOnly || displayStatus != 0) return displayStatus;
  return std::nullopt;
}
