/*
 * Checks an Ed25519 signature with OpenSSL's one-shot EVP_DigestVerify. The raw 32-byte key
 * becomes an EVP_PKEY, and Owned frees both it and the context on every return.
 */
#include "common/ed25519.h"

#include <openssl/evp.h>

#include "common/owned.h"

namespace brenk {

bool ed25519_verify(const std::uint8_t* public_key, const std::uint8_t* signature,
                    const std::uint8_t* message, std::size_t length) {
  Owned<EVP_PKEY, EVP_PKEY_free> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32));
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, message, length) == 1;
}

}  // namespace brenk
