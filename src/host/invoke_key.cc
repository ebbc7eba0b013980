/*
 * Makes the per-run invoke key. It takes 16 bytes from getentropy and writes them with an
 * 85-character alphabet, five characters per four bytes, which gives a 20-character key.
 */
#include <unistd.h>

#include <stdexcept>

#include "host/backend.h"

namespace brenk::host {

std::string z85_encode(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(size / 4 * 5);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    // The four bytes are read big-endian into one 32-bit value.
    std::uint32_t value = (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) |
                          (std::uint32_t(data[i + 2]) << 8) | std::uint32_t(data[i + 3]);
    char group[5];
    // Digits are filled from the last position backward, so the most significant base-85 digit
    // comes first.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() {
  std::uint8_t bytes[16];
  // A failed entropy read throws instead of encoding unfilled bytes.
  if (::getentropy(bytes, sizeof bytes) != 0) throw std::runtime_error("entropy source failed");
  return z85_encode(bytes, sizeof bytes);
}

}  // namespace brenk::host
