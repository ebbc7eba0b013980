#include "webota/manifest_signature.h"

#include <openssl/evp.h>

#include <memory>

#include "common/base64.h"
#include "common/utf8.h"

namespace brenk::webota {

namespace {

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> verify_manifest_signature(std::string_view manifest,
                                                     std::string_view signature_file,
                                                     std::string_view key_base64) {
  const std::string kMismatch = "signature does not match";
  std::string text = utf8::lossy(signature_file);
  auto signature = base64::decode(trim_space(text));
  if (!signature) return "bad signature encoding";
  auto key = base64::decode(key_base64);
  if (!key || key->size() != 32 || signature->size() != 64) return kMismatch;

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()), 32),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return kMismatch;
  int ok = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
      reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());
  if (ok != 1) return kMismatch;
  return std::nullopt;
}

}  // namespace brenk::webota
