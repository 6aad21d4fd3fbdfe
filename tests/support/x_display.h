// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test's hands and eyes on the X display (DISPLAY, an Xvfb under
// scripts/test-env): windows found by name and clicks and keys sent with
// xdotool (real input through the XTEST extension), a close request as a
// window manager would send it, and pictures of a window read back.

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using XWindowId = std::uint32_t;

// The visible (mapped) windows whose title is exactly `title`.
std::vector<XWindowId> VisibleWindowsNamed(const std::string& title);
// Waits until exactly one visible window has that title.
std::optional<XWindowId> WaitForWindowNamed(const std::string& title, std::chrono::milliseconds timeout);

// Moves the pointer to (x, y) in the window's own pixels and clicks `button`.
bool ClickInWindow(XWindowId window, int x, int y, int button = 1);
// Presses and releases keys (xdotool key names, e.g. "Return", "End") on
// whatever window has the keyboard focus.
bool PressKeys(const std::vector<std::string>& keys);
// Gives a window the keyboard focus.
bool FocusWindow(XWindowId window);
// The window that has the keyboard focus.
std::optional<XWindowId> FocusedWindow();

// Asks the window to close the way a window manager does for its close box
// or Alt+F4: a WM_DELETE_WINDOW client message. There is no window manager
// on the test display, so the test sends it itself.
bool RequestClose(XWindowId window);

// The window's title as the window manager reads it: _NET_WM_NAME (UTF-8)
// and the older WM_NAME; nullopt for a property that is not set.
struct WindowTitles {
  std::optional<std::string> netWmName;
  std::optional<std::string> wmName;
};
WindowTitles TitlesOf(XWindowId window);

// The window's pixels as the screen shows them (needs the test's
// QApplication on the xcb platform); a null image when the window is gone.
QImage GrabWindow(XWindowId window);
