/*
 * Checks the owner key documents from make_document in three ways: against fixed byte prefixes,
 * against OpenSSL's own PKCS#8 re-encoding, and against the public key that the openssl
 * command-line tool derives. Signatures made by KeyPair::sign must verify with the openssl tool.
 * Documents that are altered, truncated, lengthened or foreign must fail KeyPair::load, while the
 * untouched document still loads.
 */
#include "owner_key/key_pair.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "support/openssl_cli.h"
#include "support/temp_dir.h"

namespace brenk::owner_key {
namespace {

// Reads two hex digits per byte; a trailing odd digit is ignored.
std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// OpenSSL's own PKCS#8 encoding of the loaded document, as a second opinion on the layout.
std::vector<std::uint8_t> openssl_pkcs8(const SecretBytes& document) {
  const unsigned char* at = document.data();
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(document.size()));
  // Each step runs only when the one before it succeeded, so a failure yields an empty vector.
  // Every object made here is freed before returning.
  PKCS8_PRIV_KEY_INFO* info = key ? EVP_PKEY2PKCS8(key) : nullptr;
  unsigned char* der = nullptr;
  int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : 0;
  // max(length, 0) keeps a negative i2d result from building a range that runs backwards.
  std::vector<std::uint8_t> out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(key);
  return out;
}

TEST(KeyPair, DocumentAndPublicKeyHaveTheFixedLayout) {
  auto document = make_document();
  ASSERT_TRUE(document);
  ASSERT_EQ(document->size(), kDocumentSize);
  const auto head = hex("308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420");
  EXPECT_TRUE(std::equal(head.begin(), head.end(), document->begin()));
  const auto middle = hex("a14403420004");
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), document->begin() + 68));
  // Equality means the document is already exactly the DER that OpenSSL would produce for it.
  EXPECT_EQ(openssl_pkcs8(*document),
            std::vector<std::uint8_t>(document->begin(), document->end()));

  auto pair = KeyPair::load(*document);
  ASSERT_TRUE(pair);
  auto info = pair->public_key_info();
  ASSERT_EQ(info.size(), kPublicKeyInfoSize);
  EXPECT_TRUE(std::equal(kPublicKeyInfoPrefix.begin(), kPublicKeyInfoPrefix.end(), info.begin()));
  // The same point as in the document.
  EXPECT_TRUE(std::equal(info.begin() + 26, info.end(), document->begin() + 73));
  auto text = base64(info);
  // 124 Base64 characters ending in "==" means 91 bytes. The public key info from byte 26 on is
  // therefore 65 bytes, matching a 138-byte document from offset 73.
  EXPECT_EQ(text.size(), 124u);
  EXPECT_EQ(text.substr(122), "==");
  EXPECT_EQ(test::base64_decode(text), info);

  // The openssl tool derives the same public key from the document.
  test::TempDir dir;
  test::write_file(dir.path() / "doc.der", std::string(document->begin(), document->end()));
  std::string command = "openssl pkey -inform DER -in '" + (dir.path() / "doc.der").string() +
                        "' -pubout -outform DER -out '" + (dir.path() / "pub.der").string() + "'";
  // std::system returns 0 only when the openssl tool succeeds.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::read_file(dir.path() / "pub.der"), std::string(info.begin(), info.end()));
}

TEST(KeyPair, SignaturesVerifyUnderThePublicKeyWithTheOpensslTool) {
  auto pair = KeyPair::load(*make_document());
  ASSERT_TRUE(pair);
  auto info = pair->public_key_info();
  // Text that looks like Base64 or hexadecimal is signed as it stands; so is any UTF-8 text.
  for (std::string challenge : {"aGVsbG8=", "00ff", "Grüße, 挑战 🔑", "", " padded "}) {
    auto signature = pair->sign(challenge);
    ASSERT_TRUE(signature);
    EXPECT_LE(signature->size(), 72u);
    EXPECT_EQ((*signature)[0], 0x30);
    // At most 72 bytes encode to at most 96 Base64 characters (72 / 3 × 4).
    EXPECT_LE(base64(*signature).size(), 96u);
    EXPECT_TRUE(test::openssl_verifies(info, *signature, challenge)) << challenge;
    // Appending one character to the challenge must make the same signature fail.
    EXPECT_FALSE(test::openssl_verifies(info, *signature, challenge + "x")) << challenge;
  }
}

TEST(KeyPair, BytesThatAreNoOwnerKeyDocumentDoNotLoad) {
  auto document = *make_document();
  auto other = *make_document();
  auto changed = [&](std::size_t at, std::uint8_t value) {
    auto copy = document;
    copy[at] = value;
    return copy;
  };
  auto foreign_point = document;  // the point of another key
  std::copy(other.begin() + 73, other.end(), foreign_point.begin() + 73);
  SecretBytes shorter(document.begin(), document.end() - 1);
  SecretBytes longer = document;
  longer.push_back(0);
  SecretBytes zero_scalar = document;
  std::fill(zero_scalar.begin() + 36, zero_scalar.begin() + 68, 0);

  // Covered here: an empty document, one byte short, one byte long, single bytes changed at
  // offsets 0, 16, 26 and 73, another key's point, the 32 bytes from offset 36 zeroed, and 138
  // bytes of 0x41.
  const SecretBytes bad[] = {
      {},
      shorter,
      longer,
      changed(0, 0x31),
      changed(16, 0x02),
      changed(26, 0x08),
      changed(73, 0x02),
      foreign_point,
      zero_scalar,
      SecretBytes(138, 0x41),
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) EXPECT_FALSE(KeyPair::load(bad[i])) << i;
  // The original document still loads, so each failure above comes from its own change.
  EXPECT_TRUE(KeyPair::load(document));
}

}  // namespace
}  // namespace brenk::owner_key
