/*
 * Tests the PKCE pieces. base64url encodes without padding. s256_challenge derives the challenge
 * from a verifier. random_token draws the given number of bytes from an entropy function and
 * encodes them, or returns nullopt when that function reports failure. system_entropy fills a
 * buffer from the system source.
 */
#include "signin/pkce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenk::signin {
namespace {

bool base64url_alphabet(const std::string& s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(Pkce, Base64urlWithoutPadding) {
  // Lengths without padding: 1 byte gives 2 characters, 2 give 3, and 3 give 4. The byte values
  // make the output reach `-` and `_`, the two characters where base64url differs from plain
  // base64.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {{}, ""},
      {{0xFB}, "-w"},
      {{0xFB, 0xFF}, "-_8"},
      {{0xFB, 0xFF, 0xBF}, "-_-_"},
      {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64url(bytes), text);
}

TEST(Pkce, VerifierChallengeAndStateShapes) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto verifier = random_token(32, system_entropy);
  auto state = random_token(16, system_entropy);
  ASSERT_TRUE(verifier && state);
  // 32 bytes are 256 bits, and 256/6 rounds up to 43 characters. 16 bytes give 128/6, rounded up
  // to 22.
  EXPECT_EQ(verifier->size(), 43u);
  EXPECT_EQ(state->size(), 22u);
  // The challenge is a 32-byte digest, so it is 43 characters too.
  EXPECT_EQ(s256_challenge(*verifier).size(), 43u);
  for (const auto& s : {*verifier, *state, s256_challenge(*verifier)})
    EXPECT_TRUE(base64url_alphabet(s)) << s;
  EXPECT_NE(*verifier, random_token(32, system_entropy));
}

TEST(Pkce, EntropyInPiecesAndItsFailure) {
  std::vector<std::uint8_t> big(1000, 0);
  EXPECT_TRUE(system_entropy(big));  // more than one call's worth
  // The last 16 bytes are non-zero, so the fill reached the end of the buffer.
  EXPECT_NE(std::vector<std::uint8_t>(big.end() - 16, big.end()), std::vector<std::uint8_t>(16, 0));
  // An entropy source that always fails yields no token.
  EXPECT_EQ(random_token(32, [](std::span<std::uint8_t>) { return false; }), std::nullopt);
}

}  // namespace
}  // namespace brenk::signin
