// Reading the process environment.
#pragma once

#include <optional>
#include <string>

namespace brenk::env {

// The variable's value as set (possibly empty), none when unset.
std::optional<std::string> value(const char* name);

// Whether a switch (BRENK_NET_LOG, BRENK_LOAD_MARK, ...) is on: exactly "1".
bool switch_on(const char* name);

}  // namespace brenk::env
