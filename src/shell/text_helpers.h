// Small text rules shared by the commands that read request headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/command.h"

namespace brenk::shell {

// "%" and two hex digits become that byte; everything else, "+" included, stays. The result's
// invalid UTF-8 sequences become U+FFFD. Never fails.
std::string percent_decode(std::string_view text);

// Every byte visible ASCII (0x20-0x7E) or a tab.
bool is_header_text(std::string_view value);

// A header's first value, when every byte is visible ASCII (0x20-0x7E) or a tab; else none.
std::optional<std::string> header_text(const host::Headers& headers, std::string_view name);

}  // namespace brenk::shell
