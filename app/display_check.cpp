// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/display_check.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

// The value of an environment variable; empty when it is not set.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

// True when every platform Qt would try is X (xcb). QT_QPA_PLATFORM is a
// list separated by ';', each entry a platform name with its options after
// a ':'; Qt tries them in turn. Without it, Qt picks Wayland in a Wayland
// session and X elsewhere.
bool QtDrawsOnlyOnX(std::string_view platforms, std::string_view waylandDisplay) {
  if (platforms.empty()) return waylandDisplay.empty();
  while (!platforms.empty()) {
    const std::string_view entry = platforms.substr(0, platforms.find(';'));
    if (entry.substr(0, entry.find(':')) != "xcb") return false;
    platforms.remove_prefix(std::min(platforms.size(), entry.size() + 1));
  }
  return true;
}

// True when an X server answers at `display` (with this user's
// authorisation, as Qt would connect).
bool XDisplayOpens(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

constexpr char kWhatToDo[] = "; start it from a desktop session";

}  // namespace

std::optional<std::string> DisplayProblem() {
  if (!QtDrawsOnlyOnX(Environment("QT_QPA_PLATFORM"), Environment("WAYLAND_DISPLAY"))) return std::nullopt;
  const std::string display(Environment("DISPLAY"));
  if (display.empty()) return std::string("no X display (DISPLAY is not set)") + kWhatToDo;
  if (!XDisplayOpens(display)) return "no X display (cannot open DISPLAY=" + display + ")" + kWhatToDo;
  return std::nullopt;
}
