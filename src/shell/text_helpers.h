// Small text rules shared by the commands that read request headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/percent_decode.h"
#include "host/command.h"

namespace brenk::shell {

// Every byte visible ASCII (0x20-0x7E) or a tab.
bool is_header_text(std::string_view value);

// A header's first value, when every byte is visible ASCII (0x20-0x7E) or a tab; else none.
std::optional<std::string> header_text(const host::Headers& headers, std::string_view name);

}  // namespace brenk::shell
