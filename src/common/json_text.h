// JSON as compact text for the page, the log and the wire.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace brenk {

// Compact text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace brenk
