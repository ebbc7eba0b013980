// Percent-decoding shared by file serving, the command channel and the commands' headers.
#pragma once

#include <string>
#include <string_view>

namespace brenk {

// "%" and two hex digits become that byte; everything else, "+" included, stays. The result's
// invalid UTF-8 sequences become U+FFFD. Never fails.
std::string percent_decode(std::string_view text);

}  // namespace brenk
