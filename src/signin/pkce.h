// The random values of one sign-in: the PKCE code verifier, its S256 challenge and the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenk::signin {

// Fills the bytes with randomness; false when the source failed.
using Entropy = std::function<bool(std::span<std::uint8_t>)>;

// The system's entropy source (getentropy, asked in pieces of at most 256 bytes).
bool system_entropy(std::span<std::uint8_t> out);

// Base64url without padding (A-Z a-z 0-9 - _).
std::string base64url(std::span<const std::uint8_t> bytes);

// `n` random bytes, Base64url; none when the entropy source failed.
std::optional<std::string> random_token(std::size_t n, const Entropy& entropy);

// Base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);

}  // namespace brenk::signin
