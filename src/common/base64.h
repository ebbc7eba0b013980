// Standard Base64 (RFC 4648 alphabet with "=" padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::base64 {

std::string encode(std::string_view bytes);

// Strict decoding: a length that is a multiple of 4, the standard alphabet only, the canonical
// "=" padding at the end and zero bits left over; none for anything else.
std::optional<std::string> decode(std::string_view text);

}  // namespace brenk::base64
