/*
 * Works out from the environment which Qt platform plugin to expect, then tests its display:
 * Wayland by its variable alone, X by opening a real connection.
 */
#include "platform/qt/qt_display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace kestro::platform::qt {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string displayProblem() {
  std::string platform = env("QT_QPA_PLATFORM");
  // With only WAYLAND_DISPLAY set this gives "wayland"; with both variables set, or neither,
  // "xcb".
  if (platform.empty())
    platform = env("DISPLAY").empty() && !env("WAYLAND_DISPLAY").empty() ? "wayland" : "xcb";
  if (platform.rfind("wayland", 0) == 0) {
    return env("WAYLAND_DISPLAY").empty() ? "no display: WAYLAND_DISPLAY is not set" : "";
  }
  if (platform.rfind("xcb", 0) != 0) return "";  // offscreen, vnc, ...: nothing to check
  const std::string display = env("DISPLAY");
  if (display.empty()) return "no display: DISPLAY is not set (start the program in a desktop session)";
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  // xcb_connect returns an object even on failure, so it is released on both paths.
  xcb_disconnect(connection);
  return failed ? "no display: cannot connect to the X display \"" + display + "\"" : "";
}

}  // namespace kestro::platform::qt
