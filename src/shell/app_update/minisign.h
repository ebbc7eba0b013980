// minisign public keys and signatures, checked with Ed25519: the legacy form signs the file
// itself, the pre-hashed form signs its BLAKE2b-512 digest; both carry a trusted comment signed
// together with the file's signature.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brenk::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key of a public-key file's text: an "untrusted comment:" line, then the Base64 key line.
std::variant<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// The key id as minisign shows it: upper-case hex, no leading zeros.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// Checks the signature file's text against the file's contents. None when the file is signed by
// `key`, else why not. Files larger than `max_bytes` are refused unread; a link is not followed.
std::optional<std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                           const std::filesystem::path& file,
                                           std::uintmax_t max_bytes);

// The trusted comment a release is signed with: "brenk-desktop " and its version.
std::string release_comment(std::string_view version);

// None when the trusted comment of `signature` is the release comment of `version`, else why
// not. Reads the comment only: verify_minisign decides whether the key signed it.
std::optional<std::string> check_release_comment(std::string_view signature,
                                                 std::string_view version);

}  // namespace brenk::shell
