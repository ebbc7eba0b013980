// Bytes as lower-case hexadecimal text, and random names made that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brenk {

std::string hex_lower(const std::uint8_t* bytes, std::size_t size);

// `size` bytes from the system's entropy source as 2 * `size` digits; none when it fails.
std::optional<std::string> random_hex(std::size_t size);

}  // namespace brenk
