// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line, answered before any window exists: --help
// and --version print and end, --check-display only looks at the display
// (for quarvel-virtual-mic, before it makes its devices), and anything else
// is refused. With no arguments the window opens, once the display has
// been found usable (app/display_check.h).

#include <optional>
#include <span>

// The exit code when the program ends here, having said what it had to on
// standard output or standard error: 0 after --help, --version and a good
// --check-display, 1 when the display cannot be used, 2 for an argument it
// does not take. nullopt: open the window. `arguments` leaves out argv[0].
std::optional<int> AnswerBeforeTheWindow(std::span<char* const> arguments);
