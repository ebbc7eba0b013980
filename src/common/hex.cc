#include "common/hex.h"

#include <unistd.h>

#include <vector>

namespace brenk {

std::string hex_lower(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::optional<std::string> random_hex(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // getentropy gives at most 256 bytes a call; names need far fewer.
  if (size > 256 || ::getentropy(bytes.data(), size) != 0) return std::nullopt;
  return hex_lower(bytes.data(), size);
}

}  // namespace brenk
