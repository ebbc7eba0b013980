#include "signin/pkce.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace brenk::signin {

bool system_entropy(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxPiece = 256;  // getentropy's limit per call
  for (std::size_t at = 0; at < out.size(); at += kMaxPiece) {
    std::size_t n = std::min(kMaxPiece, out.size() - at);
    if (getentropy(out.data() + at, n) != 0) return false;
  }
  return true;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

std::optional<std::string> random_token(std::size_t n, const Entropy& entropy) {
  std::vector<std::uint8_t> bytes(n);
  if (!entropy(bytes)) return std::nullopt;
  return base64url(bytes);
}

std::string s256_challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest);
}

}  // namespace brenk::signin
