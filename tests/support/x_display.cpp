// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/x_display.h"

#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

// Searches, input and focus go through one xdotool run per call, while window properties and close
// requests use an xcb connection opened and closed within the call, and pictures come from Qt.
// Nothing is kept between calls except the window id, which a caller gets from a title search and
// hands to the other functions. A failed xdotool run becomes an empty list, nullopt or false,
// depending on the caller.
std::optional<std::string> Xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return RunForOutput(std::move(arguments));
}

// xdotool takes the name as a regular expression: "Mix (1)" becomes "^Mix \(1\)$", which matches
// that whole title and nothing longer.
std::string RegexQuoted(const std::string& text) {
  std::string quoted = "^";
  for (const char c : text) {
    if (std::strchr(".^$*+?()[]{}|\\", c) != nullptr) quoted += '\\';
    quoted += c;
  }
  return quoted + "$";
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
  // request itself fails.
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A text property of any type (STRING, UTF8_STRING, ...) as its bytes.
std::optional<std::string> TextProperty(xcb_connection_t* connection, XWindowId window, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  // The length is in 32-bit units: at most 16384 bytes are read, and a longer text is cut there.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  // A property that is not set comes back as a reply with type None, not as an error. Format 8
  // means the value is plain bytes.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // The value has no terminating null, so its length must be passed.
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

std::vector<XWindowId> VisibleWindowsNamed(const std::string& title) {
  // xdotool exits with 1 when nothing matches.
  const std::optional<std::string> found = Xdotool({"search", "--onlyvisible", "--name", RegexQuoted(title)});
  std::vector<XWindowId> windows;
  std::istringstream lines(found.value_or(""));
  for (unsigned long id = 0; lines >> id;) windows.push_back(static_cast<XWindowId>(id));
  return windows;
}

std::optional<XWindowId> WaitForWindowNamed(const std::string& title, std::chrono::milliseconds timeout) {
  std::vector<XWindowId> windows;
  // Each poll overwrites the list, so afterwards it holds the last search, and two windows with
  // the same title count as a failure.
  WaitFor([&] { return (windows = VisibleWindowsNamed(title)).size() == 1; }, timeout, std::chrono::milliseconds(50));
  if (windows.size() != 1) return std::nullopt;
  return windows.front();
}

bool ClickInWindow(XWindowId window, int x, int y, int button) {
  // No --sync: this xdotool waits for ever when the pointer is already at
  // the place. The server handles the move before the click either way.
  return Xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "click",
                  std::to_string(button)})
      .has_value();
}

bool PressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"key"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return Xdotool(arguments).has_value();
}

bool FocusWindow(XWindowId window) { return Xdotool({"windowfocus", "--sync", std::to_string(window)}).has_value(); }

std::optional<XWindowId> FocusedWindow() {
  const std::optional<std::string> out = Xdotool({"getwindowfocus"});
  if (!out) return std::nullopt;
  return static_cast<XWindowId>(std::strtoul(out->c_str(), nullptr, 10));
}

bool RequestClose(XWindowId window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, and that object must still be disconnected.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window.
  // The check below waits for the server's verdict, so the request is handled before the
  // connection closes, and a vanished window yields an error.
  const xcb_void_cookie_t cookie =
      xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie), &std::free);
  xcb_disconnect(connection);
  // True means the server accepted the message, not that the window has closed.
  return event.type != XCB_ATOM_NONE && !error;
}

WindowTitles TitlesOf(XWindowId window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  WindowTitles titles;
  if (xcb_connection_has_error(connection) == 0) {
    titles.netWmName = TextProperty(connection, window, Atom(connection, "_NET_WM_NAME"));
    titles.wmName = TextProperty(connection, window, XCB_ATOM_WM_NAME);
  }
  xcb_disconnect(connection);
  return titles;
}

QImage GrabWindow(XWindowId window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  // The fixed format gives callers 32-bit pixels whatever the screen's depth.
  return screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}
