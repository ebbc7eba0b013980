/*
 * Tests the owner key functions directly, on a fixture with an in-memory keychain and a scripted
 * owner check. The fixture's create and sign helpers return the public key or the signature, or
 * "error: " followed by the error text. Keys are stored under one service name, keyed by the
 * normalised address. Creating and signing prompt the owner, while checking for a key and deleting
 * it do not. The cases cover refusals, replacement of a key, empty addresses, addresses containing
 * NUL, failing keychains, and stored items that are not keys.
 */
#include "owner_key/owner_key.h"

#include <gtest/gtest.h>

#include "owner_key/key_pair.h"
#include "platform/headless/memory_keychain.h"
#include "support/openssl_cli.h"
#include "support/owner_key_fixture.h"

namespace brenk::owner_key {
namespace {

using platform::KeychainItemQuery;
using platform::KeychainStatus;
using Step = platform::ScriptedOwnerCheck::Step;

// Tests look items up directly in the keychain under this service together with the normalised
// address.
const std::string kService = "app.brenk.test.superadmin-key";

using OwnerKeyTest = test::OwnerKeyFixture<platform::MemoryKeychain>;

TEST_F(OwnerKeyTest, CreateSignStatusDeleteAcrossSpellingsOfOneAddress) {
  std::string public_key = create("  Admin@Example.COM ");
  ASSERT_EQ(public_key.size(), 124u) << public_key;
  auto decoded = test::base64_decode(public_key);
  ASSERT_TRUE(decoded);
  // The decoded public key must begin with the bytes of kPublicKeyInfoPrefix.
  EXPECT_TRUE(
      std::equal(kPublicKeyInfoPrefix.begin(), kPublicKeyInfoPrefix.end(), decoded->begin()));
  // Stored under the service and the normalised address, as a 138-byte document.
  auto item = keychain.item({kService, "admin@example.com"});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->size(), kDocumentSize);

  EXPECT_TRUE(superadmin_key_exists(keychain, kId, "admin@example.com"));
  // One challenge is ASCII and one has non-ASCII characters. Both are signed and verified as their
  // exact bytes.
  for (std::string challenge : {"c2lnbiBtZQ==", "chällenge ✓"}) {
    std::string signature = sign("ADMIN@example.com\u00a0", challenge);
    EXPECT_TRUE(test::openssl_verifies_base64(public_key, signature, challenge)) << signature;
  }
  // Exactly three prompts appear in order: one for creation, then one for each signature. The
  // existence check added none.
  EXPECT_EQ(owner.reasons(),
            (std::vector<std::string>{"turn on Touch ID for Dudez Ovida", "sign in to Dudez Ovida",
                                      "sign in to Dudez Ovida"}));

  // Deleting under another spelling removes the key; the second delete finds nothing and answers
  // false.
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, "\tadmin@EXAMPLE.com"));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, "admin@example.com"));
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, "admin@example.com"));
  EXPECT_EQ(sign("admin@example.com", "x"), "error: no key on this Mac");
}

TEST_F(OwnerKeyTest, TheOwnerRefusingLeavesEverythingAsItWas) {
  // CancelThenConfirm still counts as a refusal, because only the first reply counts. The
  // unchanged call count shows that the owner is asked before the keychain is touched.
  for (Step refusal : {Step::Cancel, Step::Drop, Step::CancelThenConfirm}) {
    int calls = keychain.calls();
    EXPECT_EQ(create("a@b.c", refusal), "error: cancelled");
    EXPECT_EQ(keychain.calls(), calls);  // no key made, keychain untouched
    EXPECT_EQ(keychain.size(), 0u);
  }
  std::string public_key = create("a@b.c");
  auto stored = keychain.item({kService, "a@b.c"});
  // A cancelled re-creation leaves the stored item byte for byte as it was.
  EXPECT_EQ(create("a@b.c", Step::Cancel), "error: cancelled");
  EXPECT_EQ(keychain.item({kService, "a@b.c"}), stored);
  EXPECT_EQ(sign("a@b.c", "x", Step::Cancel), "error: cancelled");
  // The owner wait running out counts as a refusal too.
  deps.owner_wait = std::chrono::milliseconds(10);
  EXPECT_EQ(sign("a@b.c", "x", Step::Hold), "error: cancelled");
  // The late reply arrives after sign has given up and changes nothing. The next sign prompts
  // again and produces a signature that verifies.
  owner.reply_held(true);
  EXPECT_TRUE(test::openssl_verifies_base64(public_key, sign("a@b.c", "x"), "x"));
}

TEST_F(OwnerKeyTest, ASecondCreationReplacesTheKey) {
  std::string first = create("a@b.c");
  // Creating again under another spelling of the same address replaces the key. Only one item
  // remains, and signatures verify only with the second key.
  std::string second = create("A@B.C");
  ASSERT_NE(first, second);
  EXPECT_EQ(keychain.size(), 1u);
  std::string signature = sign("a@b.c", "challenge");
  EXPECT_TRUE(test::openssl_verifies_base64(second, signature, "challenge"));
  EXPECT_FALSE(test::openssl_verifies_base64(first, signature, "challenge"));
}

TEST_F(OwnerKeyTest, AddressesAreSeparateAndTheEmptyOneIsAnAddressToo) {
  std::string empty = create("");
  std::string other = create("b@c.d");
  EXPECT_TRUE(keychain.item({kService, ""}));
  // The address "  " trims to the empty address, so signing with it uses the key created for "".
  EXPECT_TRUE(test::openssl_verifies_base64(empty, sign("  ", "x"), "x"));
  EXPECT_TRUE(test::openssl_verifies_base64(other, sign("b@c.d", "x"), "x"));
}

TEST_F(OwnerKeyTest, SigningWithoutAKeyNeverPrompts) {
  // When lookups fail with a status, sign reports that there is no key rather than the keychain's
  // text, and both exists and delete answer false.
  keychain.refuse_with(KeychainStatus{-25308, "the keyring is locked"});
  EXPECT_EQ(sign("a@b.c", "x"), "error: no key on this Mac");
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, "a@b.c"));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, "a@b.c"));
  keychain.refuse_with(std::nullopt);
  EXPECT_EQ(sign("a@b.c", "x"), "error: no key on this Mac");
  // No path through this test ever reaches a prompt.
  EXPECT_TRUE(owner.reasons().empty());
}

TEST_F(OwnerKeyTest, AnItemThatIsNoKeyIsFoundButFailsAfterThePrompt) {
  // None of these contents is a key document: an empty item, three bytes, and 138 bytes of one
  // repeated value, which is the length of a real document.
  for (SecretBytes junk : {SecretBytes{}, SecretBytes{1, 2, 3}, SecretBytes(138, 0x30)}) {
    keychain.put({kService, "a@b.c"}, junk);
    EXPECT_TRUE(superadmin_key_exists(keychain, kId, "a@b.c"));
    std::size_t prompts = owner.reasons().size();
    // The item is found and the owner is prompted, so each attempt adds exactly one prompt before
    // failing with "key error".
    EXPECT_EQ(sign("a@b.c", "x"), "error: key error");
    EXPECT_EQ(owner.reasons().size(), prompts + 1);
  }
}

TEST_F(OwnerKeyTest, AKeychainThatRefusesToStoreKeepsTheEarlierItemAndSaysWhy) {
  create("a@b.c");
  auto stored = keychain.item({kService, "a@b.c"});
  const struct {
    KeychainStatus status;
    const char* text;
  } cases[] = {
      {{-25293, "Object does not exist at path /org/freedesktop/secrets/collection/login"},
       "error: Object does not exist at path /org/freedesktop/secrets/collection/login"},
      {{-25291, ""}, "error: error code -25291"},
      {{7, ""}, "error: error code 7"},
  };
  for (const auto& c : cases) {
    keychain.refuse_store_with(c.status);
    EXPECT_EQ(create("a@b.c"), c.text);
    // Replacing an existing item and creating a new one fail in the same way.
    EXPECT_EQ(create("new@b.c"), c.text);
  }
  EXPECT_EQ(keychain.item({kService, "a@b.c"}), stored);
  EXPECT_FALSE(keychain.item({kService, "new@b.c"}));
}

TEST_F(OwnerKeyTest, AnAddressWithANulNamesNoKey) {
  std::string key = create("nul");
  // The NUL sits in the middle, at the end, alone, and inside surrounding whitespace and capitals.
  // "nul\0" does not reach the existing "nul" key, so the NUL is neither stripped nor cut off.
  const std::string with_nul[] = {std::string("nul\0tail@x.com", 14), std::string("nul\0", 4),
                                  std::string("\0", 1), std::string(" NUL\0 ", 6)};
  for (const std::string& email : with_nul) {
    int calls = keychain.calls();
    std::size_t prompts = owner.reasons().size();
    // Only creation reports kNulInEmail. Sign reports that there is no key, and exists and delete
    // answer false.
    EXPECT_EQ(create(email), std::string("error: ") + kNulInEmail);
    EXPECT_EQ(sign(email, "x"), "error: no key on this Mac");
    EXPECT_FALSE(superadmin_key_exists(keychain, kId, email));
    EXPECT_FALSE(delete_superadmin_key(keychain, kId, email));
    // Refused before the owner or the keychain were asked.
    EXPECT_EQ(owner.reasons().size(), prompts);
    EXPECT_EQ(keychain.calls(), calls);
  }
  // The key for "nul" is the only item left, and it still signs.
  EXPECT_EQ(keychain.size(), 1u);
  EXPECT_TRUE(test::openssl_verifies_base64(key, sign("nul", "x"), "x"));
}

}  // namespace
}  // namespace brenk::owner_key
