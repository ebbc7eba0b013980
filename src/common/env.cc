/*
 * Thin getenv wrappers: value copies the variable out, and switch_on treats only the exact text
 * "1" as on.
 */
#include "common/env.h"

#include <cstdlib>
#include <string_view>

namespace brenk::env {

std::optional<std::string> value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

}  // namespace brenk::env
