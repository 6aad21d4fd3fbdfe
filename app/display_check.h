// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the window can open on this desktop, looked at before Qt starts:
// Qt aborts the program when it finds no display to draw on, so a missing
// or unreachable X display is found here first and told in one line.
//
// Only X is looked at. Where Qt is told to draw elsewhere (QT_QPA_PLATFORM
// naming another platform, e.g. offscreen, or a list that holds one), or may
// choose Wayland by itself (a Wayland session: WAYLAND_DISPLAY is set), the
// choice and its checks are left to Qt.

#include <optional>
#include <string>

// One line (no newline) that says why the window cannot open and what to do,
// e.g. "no X display (DISPLAY is not set); start it from a desktop session";
// nullopt when nothing is in the way.
std::optional<std::string> DisplayProblem();
