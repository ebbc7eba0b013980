// The owner key against the desktop's Secret Service (run by secret_service.sh).
#include <gtest/gtest.h>

#include "owner_key/key_pair.h"
#include "owner_key/owner_key.h"
#include "platform/linux/secret_service_keychain.h"
#include "support/openssl_cli.h"
#include "support/owner_key_fixture.h"

namespace brenk::owner_key {
namespace {

using Step = platform::ScriptedOwnerCheck::Step;

using Keyring = test::OwnerKeyFixture<platform::SecretServiceKeychain>;

using SecretService = Keyring;
using NoUsableKeyring = Keyring;

TEST_F(SecretService, CreateStatusSignDelete) {
  const std::string email = "\u00a0Bücher.Admin@Example.COM ";
  const std::string same = "bücher.admin@example.com";
  ASSERT_FALSE(superadmin_key_exists(keychain, kId, same));
  EXPECT_EQ(sign(same, "x"), "error: no key on this Mac");

  std::string first = create(email);
  ASSERT_EQ(first.size(), 124u) << first;
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, same));
  for (std::string challenge : {"c2lnbiBtZQ==", "chällenge ✓"})
    EXPECT_TRUE(test::openssl_verifies_base64(first, sign(same, challenge), challenge));

  // The item survives a cancelled creation, then a confirmed one replaces its key.
  EXPECT_EQ(create(same, Step::Cancel), "error: cancelled");
  EXPECT_TRUE(test::openssl_verifies_base64(first, sign(email, "y"), "y"));
  std::string second = create(same);
  std::string signature = sign(same, "z");
  EXPECT_TRUE(test::openssl_verifies_base64(second, signature, "z"));
  EXPECT_FALSE(test::openssl_verifies_base64(first, signature, "z"));

  // Another address, the empty one included, is an item of its own.
  std::string empty = create("");
  EXPECT_TRUE(test::openssl_verifies_base64(empty, sign(" ", "e"), "e"));
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, ""));
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, same));

  EXPECT_TRUE(delete_superadmin_key(keychain, kId, email));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, same));
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, same));
  EXPECT_EQ(sign(same, "x"), "error: no key on this Mac");
}

TEST_F(SecretService, AnItemThatIsNoKeyIsFoundButCannotSign) {
  platform::KeychainItemQuery query{service_name(kId), "junk@example.com"};
  ASSERT_TRUE(keychain.add(query, SecretBytes{1, 2, 3}).ok());
  EXPECT_EQ(keychain.add(query, SecretBytes{4}).code, platform::kKeychainDuplicateItem);
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, "junk@example.com"));
  EXPECT_EQ(sign("junk@example.com", "x"), "error: key error");
  // Zero bytes are an item too.
  ASSERT_TRUE(keychain.update(query, SecretBytes{}).ok());
  EXPECT_TRUE(superadmin_key_exists(keychain, kId, "junk@example.com"));
  EXPECT_TRUE(delete_superadmin_key(keychain, kId, "junk@example.com"));
}

TEST_F(NoUsableKeyring, EveryCallFailsWithoutAPrompt) {
  EXPECT_FALSE(superadmin_key_exists(keychain, kId, "a@b.c"));
  EXPECT_FALSE(delete_superadmin_key(keychain, kId, "a@b.c"));
  EXPECT_EQ(sign("a@b.c", "x"), "error: no key on this Mac");
  std::string created = create("a@b.c");
  EXPECT_EQ(created.rfind("error: ", 0), 0u) << created;
  EXPECT_NE(created, "error: cancelled");
  EXPECT_GT(created.size(), std::string("error: ").size());
  // Only the creation asked the owner.
  EXPECT_EQ(owner.reasons().size(), 1u);
}

}  // namespace
}  // namespace brenk::owner_key
