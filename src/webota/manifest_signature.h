// The maker's Ed25519 signature over the manifest's exact bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::webota {

// None when `signature_file` (Base64 of 64 bytes, white space around it allowed) is a valid
// signature of `manifest` by `key_base64` (Base64 of a 32-byte public key); otherwise "bad
// signature encoding" or "signature does not match".
std::optional<std::string> verify_manifest_signature(std::string_view manifest,
                                                     std::string_view signature_file,
                                                     std::string_view key_base64);

}  // namespace brenk::webota
