// The owner key's cryptography: ECDSA on P-256 with SHA-256. The private key is kept as the
// 138-byte PKCS#8 document (with the public point inside) and handed out only as the 91-byte
// SubjectPublicKeyInfo of its public half.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/owned.h"
#include "common/secret_bytes.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace brenk::owner_key {

inline constexpr std::size_t kDocumentSize = 138;
inline constexpr std::size_t kPublicKeyInfoSize = 91;
// The first 26 bytes of every public-key answer: the algorithm and curve, then the bit string's
// header.
inline constexpr std::array<std::uint8_t, 26> kPublicKeyInfoPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// A fresh key pair from the system's secure random source, as an owner-key document. None when
// the key could not be made.
std::optional<SecretBytes> make_document();

class KeyPair {
 public:
  // The pair held by an owner-key document; none for bytes that are no such document (another
  // length or layout, or a public point that does not belong to the private scalar).
  static std::optional<KeyPair> load(std::span<const std::uint8_t> document);

  // SubjectPublicKeyInfo in DER: the fixed prefix and the uncompressed public point.
  std::vector<std::uint8_t> public_key_info() const;
  // DER ECDSA signature of the SHA-256 digest of the message; none when the signer fails.
  std::optional<std::vector<std::uint8_t>> sign(std::string_view message) const;

 private:
  // Out of line, so that OpenSSL's headers stay out of this one.
  static void free_key(EVP_PKEY* key);
  explicit KeyPair(EVP_PKEY* key) : key_(key) {}
  Owned<EVP_PKEY, free_key> key_;
};

// Standard Base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace brenk::owner_key
