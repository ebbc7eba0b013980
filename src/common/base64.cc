/*
 * Encodes and strictly decodes standard Base64. A compile-time table maps each byte to its 6-bit
 * value, or to kBad for any byte outside the alphabet, and decode rejects a group that contains
 * one. Both directions size their output from the input length up front and then fill it in place.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace brenk::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kBad = 0xff;

// Every byte starts as kBad (0xff) and only the 64 alphabet characters get their index, so "="
// also stays kBad.
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kBad);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kValues = make_values();

}  // namespace

// Both directions write into a buffer sized up front: page calls carry megabytes this way.
std::string encode(std::string_view bytes) {
  auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  // The output is pre-filled with "=" so the padding of a short last group needs no writes.
  // Example: 4 bytes give (4+2)/3*4 = 8 characters, and the last two stay "=".
  std::string out((size + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, o += 4) {
    std::uint32_t n = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    o[0] = kAlphabet[n >> 18];
    o[1] = kAlphabet[(n >> 12) & 63];
    o[2] = kAlphabet[(n >> 6) & 63];
    o[3] = kAlphabet[n & 63];
  }
  if (std::size_t rest = size - i; rest > 0) {
    // With one byte left, only two characters are written (e.g. "M" gives "TQ=="); with two left,
    // three are written.
    std::uint32_t n = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
    o[0] = kAlphabet[n >> 18];
    o[1] = kAlphabet[(n >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // Example: "TQ==" gives pad 2, so the output holds 4/4*3 - 2 = 1 byte. Empty text gives an empty
  // result.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out(text.size() / 4 * 3 - pad, '\0');
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t groups = text.size() / 4, at = 0;
  for (std::size_t g = 0; g < groups; ++g, in += 4) {
    bool last = g + 1 == groups;
    std::uint8_t a = kValues[in[0]], b = kValues[in[1]];
    std::uint8_t c = last && pad == 2 ? 0 : kValues[in[2]];
    std::uint8_t d = last && pad >= 1 ? 0 : kValues[in[3]];
    if ((a | b | c | d) & 0xc0) return std::nullopt;  // kBad, or "=" where a value belongs
    std::uint32_t n = a << 18 | b << 12 | c << 6 | d;
    // The last group yields 3 - pad bytes, which matches the size reserved above, so `at` ends
    // exactly at the end of the output.
    std::size_t keep = last ? 3 - pad : 3;
    // Bits that padding leaves over must be zero, so every byte string has one encoding.
    if (last && pad > 0 && (n & ((1u << (8 * pad)) - 1)) != 0) return std::nullopt;
    for (std::size_t k = 0; k < keep; ++k)
      out[at++] = static_cast<char>((n >> (16 - 8 * k)) & 0xff);
  }
  return out;
}

}  // namespace brenk::base64
