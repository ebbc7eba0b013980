/*
 * Tests manifest parsing and the rules built on it. parse_manifest returns either a Manifest or an
 * error message: it is strict about the keys it knows and ignores all others, and
 * manifest_copy_text writes a form that parses back to an equal Manifest. Further tests cover
 * bundle ids made from the build time and commit, which ids name one plain folder, the
 * shell-version check, bundle path rules, file suffixes, feed addresses with their environment
 * override, and signature checks over the exact manifest bytes.
 */
#include "webota/manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "web_feed.h"
#include "webota/manifest_signature.h"

namespace brenk::webota {
namespace {

// The "x" field inside the index.html entry is an extra key that must be ignored, and a size of 0
// is allowed for "a/b.js".
const char* kGood =
    R"({"v":1,"commit":"abcdef0123456","builtAt":1795466060835,"minShell":"1.2",)"
    R"("files":{"index.html":{"h":"00","s":3,"x":true},"a/b.js":{"h":"11","s":0}}})";

TEST(Manifest, ParsesRecordsStrictlyAndIgnoresExtras) {
  auto parsed = parse_manifest(kGood);
  ASSERT_TRUE(std::holds_alternative<Manifest>(parsed)) << std::get<std::string>(parsed);
  const Manifest& m = std::get<Manifest>(parsed);
  EXPECT_EQ(m.v, 1u);
  EXPECT_EQ(m.built_at, 1795466060835u);
  // A parsed FileEntry holds only the hash and size, so the extra "x" leaves no trace.
  EXPECT_EQ(m.files.at("index.html"), (FileEntry{"00", 3}));
  EXPECT_TRUE(manifest_usable(m));
  // An id is the build time, a dash and the first nine characters of the commit; "abcdef0123456"
  // becomes "abcdef012".
  EXPECT_EQ(bundle_id_for(m), "1795466060835-abcdef012");

  // The copy parses back into the same manifest.
  auto again = parse_manifest(manifest_copy_text(m));
  ASSERT_TRUE(std::holds_alternative<Manifest>(again));
  EXPECT_EQ(std::get<Manifest>(again), m);
  // The copy is compact and puts its keys in the order v, commit, builtAt, minShell, files.
  EXPECT_TRUE(manifest_copy_text(m).starts_with(
      R"({"v":1,"commit":"abcdef0123456","builtAt":1795466060835,"minShell":"1.2","files":{)"));

  // Extra keys anywhere are fine; a path named twice keeps the later entry.
  auto extra =
      parse_manifest(R"({"zz":{"q":1,"q":2},"v":1,"commit":"c","builtAt":2,"minShell":"",)"
                     R"("files":{"index.html":{"h":"1","s":1},"index.html":{"h":"2","s":2}}})");
  ASSERT_TRUE(std::holds_alternative<Manifest>(extra));
  EXPECT_EQ(std::get<Manifest>(extra).files.at("index.html").h, "2");

  // Each text must give a non-empty error. The builtAt of 18446744073709551616 is one more than
  // the largest 64-bit unsigned value.
  const char* errors[] = {
      R"({"v":1,"commit":"c","builtAt":2,"files":{}})",                         // no minShell
      R"({"v":1,"v":1,"commit":"c","builtAt":2,"minShell":"","files":{}})",     // twice
      R"({"v":4294967296,"commit":"c","builtAt":2,"minShell":"","files":{}})",  // > 32 bits
      R"({"v":1,"commit":"c","builtAt":-2,"minShell":"","files":{}})",          // negative
      R"({"v":1,"commit":"c","builtAt":2.5,"minShell":"","files":{}})",         // fraction
      R"({"v":1,"commit":"c","builtAt":18446744073709551616,"minShell":"","files":{}})",
      R"({"v":1,"commit":7,"builtAt":2,"minShell":"","files":{}})",
      R"({"v":1,"commit":"c","builtAt":2,"minShell":"","files":[]})",
      R"({"v":1,"commit":"c","builtAt":2,"minShell":"","files":{"i":{"h":"1"}}})",
      R"({"v":1,"commit":"c","builtAt":2,"minShell":"","files":{"i":{"h":"1","s":1,"s":1}}})",
      R"({"v":1,"commit":"c","builtAt":2,"minShell":"","files":{}} x)",
      "[]",
      "",
  };
  for (const char* text : errors) {
    auto r = parse_manifest(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
    EXPECT_FALSE(std::get<std::string>(r).empty());
  }
  EXPECT_EQ(std::get<std::string>(parse_manifest(errors[0])), "missing key \"minShell\"");
  EXPECT_EQ(std::get<std::string>(parse_manifest(errors[1])), "duplicate key \"v\"");
  // The whole text is one value: a NUL does not end it.
  std::string with_nul = std::string(kGood) + '\0' + "junk";
  auto after_nul = parse_manifest(with_nul);
  ASSERT_TRUE(std::holds_alternative<std::string>(after_nul));
  // The offset equals kGood's length, because the NUL comes directly after it.
  EXPECT_EQ(
      std::get<std::string>(after_nul),
      "a NUL byte at offset " + std::to_string(std::string_view(kGood).size()) + " of the text");

  Manifest v2 = m;
  v2.v = 2;
  Manifest no_index = m;
  no_index.files.erase("index.html");
  // A version other than 1, or a missing "index.html" entry, makes an otherwise parsed manifest
  // unusable.
  EXPECT_FALSE(manifest_usable(v2));
  EXPECT_FALSE(manifest_usable(no_index));
}

TEST(Manifest, BundleIdsCountCharactersAndMustNameOneFolder) {
  Manifest m;
  m.built_at = 7;
  m.commit = "abc";
  EXPECT_EQ(bundle_id_for(m), "7-abc");
  // Ten "é" characters of two bytes each. The id keeps nine characters, that is 18 bytes, so no
  // character is split.
  m.commit = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(bundle_id_for(m),
            "7-\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  // The part after the dash must be non-empty, and "." is accepted there. Slashes, backslashes, a
  // NUL, "." or ".." alone, and an id with no dash are refused.
  for (const char* id : {"7-abc", "7-.", "7-a.b"}) EXPECT_TRUE(plain_bundle_id(id)) << id;
  for (const char* id : {"7-", "7-a/b", "7-a\\b", "..", ".", "nodash"})
    EXPECT_FALSE(plain_bundle_id(id)) << id;
  EXPECT_FALSE(plain_bundle_id(std::string("7-a\0b", 5)));
  // The leading number up to the dash is read. A "+" sign is accepted, an id with no dash is read
  // whole, and a non-digit start gives 0.
  EXPECT_EQ(built_at_of_id("1795466060834-abc"), 1795466060834u);
  EXPECT_EQ(built_at_of_id("+12-x"), 12u);
  EXPECT_EQ(built_at_of_id("99"), 99u);
  EXPECT_EQ(built_at_of_id("x1-a"), 0u);
}

TEST(Manifest, ShellVersionComparison) {
  // Minimums up to 1.2.0 pass and 1.2.1 fails, and parts compare as numbers, so "1.10" is above
  // "1.2". Text such as "v2.0.0", an empty string, or a first part of twenty nines also passes.
  for (const char* ok : {"1.2.0", "1.2", " 1.2.0 ", "1.1.9", "1.2.0-beta", "1.2.0-rc", "", "v2.0.0",
                         "+1.+2", "1.2.0.9", "99999999999999999999.3"})
    EXPECT_TRUE(shell_satisfies(ok)) << ok;
  for (const char* no : {"1.2.1", "1.3", "2", "2.0.0", "1.10"})
    EXPECT_FALSE(shell_satisfies(no)) << no;
}

TEST(Manifest, PathRulesAndFeedAddresses) {
  // "." segments, ".." inside a name, spaces, punctuation and non-ASCII letters are all allowed in
  // a path.
  for (const char* ok :
       {"index.html", "a/b/c.js", "./a", "a/./b", ".well-known/x", "a..b", "caf\xc3\xa9.js",
        "a\xc2\xa0"
        "b",
        "a b~!"})
    EXPECT_TRUE(valid_bundle_path(ok)) << ok;
  using namespace std::string_literals;
  // Refused: empty segments, leading or trailing slashes, ".." segments, names starting ".brenk",
  // NULs, and both ASCII and C1 control characters such as U+0085 and U+009F.
  for (const std::string& bad : {""s, "/a"s, "a/"s, "a//b"s, "../x"s, "a/../b"s, ".."s,
                                 ".brenk-manifest.json"s, "a/.brenkx"s, "index.html\0x.js"s, "\0"s,
                                 "a\x01"s, "a\nb"s, "a\x1f"s, "a\x7f"s, "a\u0085"s, "a\u009f/b"s})
    EXPECT_FALSE(valid_bundle_path(bad)) << bad;

  // The suffix is lowercased and taken from the last dot of the final segment. It is empty for
  // names that start with a dot and have no other dot, and for text after the dot that is not
  // plain letters and digits.
  const std::pair<const char*, const char*> suffixes[] = {
      {"app.JS", ".js"},  {"a/b.tar-gz", ""}, {"noext", ""}, {"a/.htaccess", ""},
      {"trailing.", "."}, {"x/..", ""},       {"a.b/c", ""}, {"i.woff2", ".woff2"},
      {"x.é", ""},        {".a.CSS", ".css"},
  };
  for (const auto& [path, suffix] : suffixes) EXPECT_EQ(file_suffix(path), suffix) << path;
  // A file's address is the feed base, "/f/", its hash and its lowercased suffix; the path itself
  // is not part of the address.
  EXPECT_EQ(feed_file_url("https://h/feed", {"ab", 1}, "x/y.PNG"), "https://h/feed/f/ab.png");

  ::setenv("BRENK_WEB_OTA_BASE", "", 1);
  // An empty override counts as unset, giving the server plus "/desktop-web". A set value is used
  // verbatim, trailing slash included.
  EXPECT_EQ(feed_base("https://s"), "https://s/desktop-web");
  ::setenv("BRENK_WEB_OTA_BASE", "https://o/x/", 1);
  EXPECT_EQ(feed_base("https://s"), "https://o/x/");
  ::unsetenv("BRENK_WEB_OTA_BASE");
  EXPECT_EQ(feed_base("https://s"), "https://s/desktop-web");
}

TEST(ManifestSignature, VerifiesTheExactBytes) {
  auto key = web_feed::generate_key();
  std::string manifest = kGood;
  std::string sig = web_feed::sign(manifest, key.private_pem);
  // 88 characters is the base64 form of 64 bytes, ending in "==".
  ASSERT_EQ(sig.size(), 88u);
  EXPECT_EQ(verify_manifest_signature(manifest, sig, key.public_base64), std::nullopt);
  // Whitespace around the signature is ignored, but a newline inside it, a missing or wrong
  // padding, or a non-base64 character is an encoding error.
  EXPECT_EQ(verify_manifest_signature(manifest, " \n" + sig + "\r\n", key.public_base64),
            std::nullopt);

  const std::string kEncoding = "bad signature encoding", kMismatch = "signature does not match";
  std::string flipped = sig;
  // Changing one character keeps the encoding valid but breaks the match.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const std::pair<std::string, std::string> cases[] = {
      {sig.substr(0, 40) + "\n" + sig.substr(40), kEncoding},
      {sig.substr(0, 86), kEncoding},  // without its "=="
      {sig.substr(0, 86) + "=A", kEncoding},
      {"not base64!", kEncoding},
      {"\xff\xfe", kEncoding},
      {flipped, kMismatch},
      {"AAAA", kMismatch},  // decodes, but not 64 bytes
  };
  for (const auto& [signature, error] : cases) {
    EXPECT_EQ(verify_manifest_signature(manifest, signature, key.public_base64), error)
        << signature;
  }
  // One trailing space changes the signed bytes, and the public half of a fresh key does not match
  // either.
  EXPECT_EQ(verify_manifest_signature(manifest + " ", sig, key.public_base64), kMismatch);
  EXPECT_EQ(verify_manifest_signature(manifest, sig, web_feed::generate_key().public_base64),
            kMismatch);
}

}  // namespace
}  // namespace brenk::webota
