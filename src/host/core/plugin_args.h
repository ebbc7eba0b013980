// Small helpers the core groups share: reading JSON arguments and window targets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"

namespace brenk::host {

// The argument's value, or null when it is absent, null, or the body is not a JSON object.
const Json* find_arg(const CommandRequest& req, std::string_view key);

// {x, y} and {width, height}.
inline Json point_json(const PhysicalPoint& p) { return Json{{"x", p.x}, {"y", p.y}}; }
inline Json size_json(const PhysicalSize& s) {
  return Json{{"width", s.width}, {"height", s.height}};
}

// The window a window query is about: the `label` argument when given, else the caller's.
// Answers the error and gives none when the argument is not text.
std::optional<std::string> target_window(PluginCall& call);

// "window not found: {label}".
std::string window_not_found_text(std::string_view label);

// "{command} is not supported on this platform: {reason}": for commands the access rules allow
// but this platform cannot carry out.
std::string not_supported_text(std::string_view command, std::string_view reason);

// "resource id {rid} is invalid": for a number the page holds that names no host-side object.
std::string invalid_resource_text(std::uint64_t rid);

// A group whose every command answers `not_supported_text` with the reason.
Plugin unsupported_group(std::string name, std::initializer_list<const char*> commands,
                         std::string reason);

}  // namespace brenk::host
