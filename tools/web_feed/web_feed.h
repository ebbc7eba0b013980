// The maker's side of web bundle updates: an Ed25519 key pair, and a feed tree made from a built
// web folder ("manifest.json", "manifest.sig" and "f/<digest><suffix>") that the shell accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webota/manifest.h"

namespace brenk::web_feed {

struct KeyPair {
  std::string private_pem;    // PKCS#8 PEM
  std::string public_base64;  // 32 bytes in standard Base64: the shell's BRENK_WEB_BUNDLE_KEY
};

// Throws std::runtime_error when a key cannot be made, read or used.
KeyPair generate_key();
std::string public_key_of(const std::string& private_pem);
// The signature file's text: Base64 of the 64-byte signature over `bytes`.
std::string sign(std::string_view bytes, const std::string& private_pem);

struct FeedOptions {
  // Taken from the folder's "version.json" ("commit", "builtAt") when not given.
  std::optional<std::string> commit;
  std::optional<std::uint64_t> built_at;
  std::string min_shell = "1.2.0";
};

struct Feed {
  webota::Manifest manifest;
  std::string manifest_bytes;
  webota::BundleId id;
};

// The manifest of every regular file below `web_dir`. Throws std::runtime_error when the folder
// has no "index.html", a name the shell would refuse, or no build identity.
Feed make_manifest(const std::filesystem::path& web_dir, const FeedOptions& options);

// Writes the feed into `out` (created when missing; files already there are kept, so older
// bundles' files stay available). Throws std::runtime_error on any failure.
Feed write_feed(const std::filesystem::path& web_dir, const std::string& private_pem,
                const std::filesystem::path& out, const FeedOptions& options);

}  // namespace brenk::web_feed
