// Signatures made by the real minisign tool, checked by the updater's own verifier.
#include "shell/app_update/minisign.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/update_tools.h"

namespace brenk::shell {
namespace {

// On a parse failure the message holds the parser's error text, and std::get then throws
// bad_variant_access, which ends the test.
MinisignKey key_of(const test::MinisignKeyPair& keys) {
  auto key = parse_minisign_key(keys.public_text);
  EXPECT_TRUE(std::holds_alternative<MinisignKey>(key)) << std::get<std::string>(key);
  return std::get<MinisignKey>(key);
}

class Minisign : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members initialise in declaration order, so dir exists before the key pair and the file path
  // are made inside it.
  test::MinisignKeyPair keys = test::minisign_keys(dir.path(), "right");
  std::filesystem::path file = dir.path() / "program";
  // 1 << 20 is 1,048,576 bytes, well above the 70,003-byte test file, so only the smaller limit
  // used below trips the size check.
  static constexpr std::uintmax_t kMax = 1 << 20;

  // Also called at the end of each loop pass to undo the one-letter edit before the next signature
  // form is tried.
  void SetUp() override { test::write_file(file, std::string(70'000, 'p') + "end"); }
};

TEST_F(Minisign, BothFormsHoldAndEveryChangeBreaksThem) {
  MinisignKey key = key_of(keys);
  // The key id in the comment line is the one the key carries.
  EXPECT_NE(keys.public_text.find(key_id_text(key.id)), std::string::npos) << keys.public_text;
  // minisign drops leading zeros (one key in sixteen starts with a zero digit).
  EXPECT_EQ(key_id_text({0x92, 0x14, 0xC4, 0x51, 0x3D, 0x75, 0x6E, 0x05}), "56E753D51C41492");
  // Each pass signs the same file in the legacy form and then in the pre-hashed form, and both
  // must behave alike.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    std::string sig = test::minisign_sign(keys, file, legacy, "version 1.3.0");
    EXPECT_EQ(verify_minisign(key, sig, file, kMax), std::nullopt);
    // With a 100-byte limit the 70,003-byte file is refused by its size before its signature is
    // checked.
    EXPECT_EQ(verify_minisign(key, sig, file, 100), "the downloaded update is too large");
    // The signed file behind a link is not read.
    auto link = dir.path() / "link";
    // Removing the link first lets the second pass create it again, since create_symlink fails
    // when the name already exists.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(file, link);
    EXPECT_EQ(verify_minisign(key, sig, link, kMax), "the downloaded update cannot be read");

    std::string forged_comment = sig;
    // 13 is the length of "version 1.3.0"; the signature stays as it was, but its trusted comment
    // no longer matches what the key signed.
    forged_comment.replace(forged_comment.find("version 1.3.0"), 13, "version 9.9.9");
    EXPECT_EQ(verify_minisign(key, forged_comment, file, kMax),
              "the update signature's trusted comment is not signed by the update key");

    // Changing the final 'd' to 'D' keeps the size under the limit but changes the content, so
    // only the file signature check fails.
    test::write_file(file, std::string(70'000, 'p') + "enD");
    EXPECT_EQ(verify_minisign(key, sig, file, kMax),
              "the update's signature does not match the downloaded file");
    SetUp();
  }
}

TEST_F(Minisign, AnotherKeyIsRefusedByItsId) {
  // A second key pair made in the same folder under another name carries a different key id, which
  // the error text quotes.
  auto other = test::minisign_keys(dir.path(), "other");
  std::string sig = test::minisign_sign(other, file, false);
  MinisignKey key = key_of(keys);
  EXPECT_EQ(verify_minisign(key, sig, file, kMax),
            "the update is signed with key " + key_id_text(key_of(other).id) +
                ", not with the update key " + key_id_text(key.id));
  // The same public key under the expected id still fails on the signature itself.
  MinisignKey impostor = key_of(other);
  // With the expected id copied onto the other public key the id comparison passes, so the refusal
  // must come from the signature check.
  impostor.id = key.id;
  std::string own = test::minisign_sign(keys, file, false);
  EXPECT_EQ(verify_minisign(impostor, own, file, kMax),
            "the update's signature does not match the downloaded file");
}

TEST_F(Minisign, MalformedKeysAndSignatures) {
  for (const char* text :
       {"", "RWQ=\n", "untrusted comment: x\nnot base64\n", "untrusted comment: x\nRWQAAAA=\n"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_minisign_key(text))) << text;
  }
  MinisignKey key = key_of(keys);
  std::string sig = test::minisign_sign(keys, file, false);
  // Index of the first character after the first newline, where the signature line begins; the
  // edit below changes its second character.
  auto second_line = sig.find('\n') + 1;
  std::string unknown_algorithm = sig;
  unknown_algorithm[second_line + 1] = 'X';  // a second letter other than "d" or "D"
  // Empty text, a signature cut off before its trusted comment, an oversized text and an unknown
  // algorithm each need only some error here.
  for (const std::string& bad : {std::string(""), sig.substr(0, sig.rfind("trusted")),
                                 std::string(20'000, 'a'), unknown_algorithm}) {
    EXPECT_NE(verify_minisign(key, bad, file, kMax), std::nullopt) << bad;
  }
  // Only the 36-character prefix is compared, so any detail the message adds about the missing
  // file is allowed.
  EXPECT_EQ(verify_minisign(key, sig, dir.path() / "missing", kMax).value().substr(0, 36),
            "the downloaded update cannot be read");
}

// The signed trusted comment names the release; the feed's version must be that one exactly.
TEST_F(Minisign, TheTrustedCommentNamesTheOfferedVersion) {
  EXPECT_EQ(release_comment("1.3.0"), "brenk-desktop 1.3.0");
  const std::string no_version =
      "the update's signature names no version: its trusted comment is not \"brenk-desktop "
      "<version>\"";
  // answer is nullopt when the signed comment names exactly the offered version, otherwise the
  // expected error text.
  struct Case {
    std::string comment;
    std::string offered;
    std::optional<std::string> answer;
  } cases[] = {
      {"brenk-desktop 1.3.0", "1.3.0", std::nullopt},
      {"brenk-desktop 1.3.0-beta.1", "1.3.0-beta.1", std::nullopt},
      {"brenk-desktop 1.2.0", "1.3.0",
       "the update is signed as version 1.2.0, but the feed offers it as version 1.3.0"},
      {"brenk-desktop 1.3.0", "1.3.0-beta.1",
       "the update is signed as version 1.3.0, but the feed offers it as version 1.3.0-beta.1"},
      {"brenk-desktop  1.3.0", "1.3.0",
       "the update is signed as version  1.3.0, but the feed offers it as version 1.3.0"},
      {"brenk test", "1.3.0", no_version},
      {"1.3.0", "1.3.0", no_version},
  };
  MinisignKey key = key_of(keys);
  // Each comment is signed for real and must verify first, so check_release_comment is only given
  // validly signed text; the double-space case shows that everything after the first space is
  // taken as the version, " 1.3.0" included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    std::string sig = test::minisign_sign(keys, file, false, c.comment);
    ASSERT_EQ(verify_minisign(key, sig, file, kMax), std::nullopt);
    EXPECT_EQ(check_release_comment(sig, c.offered), c.answer);
  }
  // An empty signature text has no trusted comment at all, which is answered the same as a comment
  // that names no version.
  EXPECT_EQ(check_release_comment("", "1.3.0"), no_version);
}

}  // namespace
}  // namespace brenk::shell
