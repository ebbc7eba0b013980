/*
 * Checks a detached Ed25519 signature: the signature file is turned into lossy UTF-8, trimmed and
 * Base64-decoded, the key is decoded, and ed25519_verify runs over the manifest's exact bytes.
 */
#include "webota/manifest_signature.h"

#include "common/ascii.h"
#include "common/base64.h"
#include "common/ed25519.h"
#include "common/utf8.h"

namespace brenk::webota {

namespace {}  // namespace

std::optional<std::string> verify_manifest_signature(std::string_view manifest,
                                                     std::string_view signature_file,
                                                     std::string_view key_base64) {
  const std::string kMismatch = "signature does not match";
  std::string text = utf8::lossy(signature_file);
  auto signature = base64::decode(ascii_trim(text));
  if (!signature) return "bad signature encoding";
  auto key = base64::decode(key_base64);
  // Only a signature that fails to decode gets its own message. A key that is not 32 bytes, or a
  // signature that is not 64 bytes, reports the same mismatch as a failed check, and the key is
  // decoded without trimming.
  if (!key || key->size() != 32 || signature->size() != 64) return kMismatch;

  if (!ed25519_verify(reinterpret_cast<const std::uint8_t*>(key->data()),
                      reinterpret_cast<const std::uint8_t*>(signature->data()),
                      reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()))
    return kMismatch;
  return std::nullopt;
}

}  // namespace brenk::webota
