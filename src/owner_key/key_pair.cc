/*
 * Makes and loads P-256 owner-key documents through OpenSSL's parameter interface. make_document
 * generates a key, takes out its private scalar and public point, and lays them into a fixed byte
 * frame. load checks that frame, rebuilds the key from the scalar and the stored point, and
 * rejects a pair whose halves don't match. A loaded KeyPair then gives its public key info and
 * SHA-256 ECDSA signatures.
 */
#include "owner_key/key_pair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <bit>

#include "common/base64.h"
#include "common/secure_heap.h"

namespace brenk::owner_key {

namespace {

// The scalar fills bytes 36 to 67 and the point, leading 0x04 included, fills 73 to 137, so 73 +
// 65 = kDocumentSize.
constexpr std::size_t kScalarAt = 36;
constexpr std::size_t kScalarSize = 32;
constexpr std::size_t kPointAt = 73;
constexpr std::size_t kPointSize = 65;

// Everything in a document but the private scalar (bytes 36 to 67) and the point after its
// leading 0x04 (bytes 74 to 137).
constexpr std::array<std::uint8_t, kScalarAt> kHead = {
    0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
// Its last byte is the point's own leading 0x04. make_document copies only the first five bytes
// and lets the point supply the sixth, while load compares all six.
constexpr std::array<std::uint8_t, 6> kMiddle = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Reads the 65-byte uncompressed point; none when OpenSSL fails or hands back another length or
// encoding.
std::optional<std::array<std::uint8_t, kPointSize>> public_point(EVP_PKEY* key) {
  std::array<std::uint8_t, kPointSize> point{};
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                      &length) != 1 ||
      length != kPointSize || point[0] != 0x04)
    return std::nullopt;
  return point;
}

}  // namespace

void KeyPair::free_key(EVP_PKEY* key) { EVP_PKEY_free(key); }

std::optional<SecretBytes> make_document() {
  // Called before any key material is made, as in load.
  start_secure_heap();
  Key key(EVP_EC_gen("P-256"));
  if (!key) return std::nullopt;
  // The scalar goes straight into wiped memory, in the machine's own byte order.
  SecretBytes scalar(kScalarSize);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, scalar.data(), scalar.size()),
      OSSL_PARAM_construct_end()};
  // A scalar that OpenSSL did not write into the buffer is refused rather than stored as zeros.
  if (EVP_PKEY_get_params(key.get(), params) != 1 || !OSSL_PARAM_modified(params))
    return std::nullopt;
  auto point = public_point(key.get());
  if (!point) return std::nullopt;

  SecretBytes document(kDocumentSize);
  std::copy(kHead.begin(), kHead.end(), document.begin());
  // BN parameters use native byte order and the document holds the scalar big-endian. On a
  // little-endian machine the 32 bytes are reversed, so buffer byte 0 lands at document byte 67
  // and byte 31 at byte 36.
  if constexpr (std::endian::native == std::endian::little)
    std::reverse_copy(scalar.begin(), scalar.end(), document.begin() + kScalarAt);
  else
    std::copy(scalar.begin(), scalar.end(), document.begin() + kScalarAt);
  std::copy(kMiddle.begin(), kMiddle.end() - 1, document.begin() + kScalarAt + kScalarSize);
  std::copy(point->begin(), point->end(), document.begin() + kPointAt);
  return document;
}

std::optional<KeyPair> KeyPair::load(std::span<const std::uint8_t> document) {
  if (document.size() != kDocumentSize ||
      !std::equal(kHead.begin(), kHead.end(), document.begin()) ||
      !std::equal(kMiddle.begin(), kMiddle.end(), document.begin() + kScalarAt + kScalarSize))
    return std::nullopt;
  // The layout is fixed, so the scalar is taken out here rather than by OpenSSL's decoder, which
  // leaves a copy of it in the ordinary heap. A secure number keeps every copy OpenSSL makes of it
  // (the parameters, the key's own) in the secure heap.
  start_secure_heap();
  // BN_bin2bn reads the 32 bytes as big-endian, the order make_document wrote them in.
  Owned<BIGNUM, BN_clear_free> scalar(BN_secure_new());
  if (!scalar || !BN_bin2bn(document.data() + kScalarAt, kScalarSize, scalar.get()))
    return std::nullopt;
  Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> build(OSSL_PARAM_BLD_new());
  // The group, the scalar and the stored point are given together, so the key built below holds
  // the document's point as its public half.
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                       document.data() + kPointAt, kPointSize) != 1)
    return std::nullopt;
  Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(build.get()));
  KeyContext make(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !make || EVP_PKEY_fromdata_init(make.get()) != 1 ||
      EVP_PKEY_fromdata(make.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return std::nullopt;
  Key key(raw);
  // The stored point must be the scalar's own, or signatures would not verify under it.
  KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return std::nullopt;
  // release hands the key to KeyPair, whose deleter frees it.
  return KeyPair(key.release());
}

std::vector<std::uint8_t> KeyPair::public_key_info() const {
  // The 26-byte prefix plus the 65-byte point gives kPublicKeyInfoSize, 91 bytes.
  std::vector<std::uint8_t> info(kPublicKeyInfoPrefix.begin(), kPublicKeyInfoPrefix.end());
  if (auto point = public_point(key_.get())) info.insert(info.end(), point->begin(), point->end());
  return info;
}

std::optional<std::vector<std::uint8_t>> KeyPair::sign(std::string_view message) const {
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1)
    return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t length = 0;
  // The first call, with no output buffer, gives the largest possible signature length. The second
  // writes the signature and may lower length, since DER signatures vary in size; hence the
  // resize.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes, message.size()) != 1) return std::nullopt;
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, bytes, message.size()) != 1)
    return std::nullopt;
  signature.resize(length);
  return signature;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  return base64::encode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace brenk::owner_key
