// A second implementation to check the owner key against: the openssl command-line tool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brenk::test {

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text);

// Whether `openssl dgst -sha256 -verify` accepts the DER signature of the message under the
// DER SubjectPublicKeyInfo.
bool openssl_verifies(std::span<const std::uint8_t> public_key_info,
                      std::span<const std::uint8_t> signature, const std::string& message);

// The same two Base64 texts the owner-key commands answer.
bool openssl_verifies_base64(const std::string& public_key, const std::string& signature,
                             const std::string& message);

}  // namespace brenk::test
