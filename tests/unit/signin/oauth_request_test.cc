/*
 * Checks the exact text of the authorisation address, the token form body and form_encode.
 * Parameters come in a fixed order, and values are percent-encoded with uppercase hex.
 */
#include "signin/oauth_request.h"

#include <gtest/gtest.h>

namespace brenk::signin {
namespace {

// Inside the address, a space in the scope is written %20, while the form body below writes a
// space as +.
TEST(OAuthRequest, AuthorizationUrlInOrder) {
  EXPECT_EQ(authorization_url("https://accounts.example/o/oauth2/v2/auth", "id-1.apps",
                              loopback_redirect_uri(52731), "CHALLENGE", "STATE"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=id-1.apps"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A52731&response_type=code"
            "&scope=openid%20email%20profile&code_challenge=CHALLENGE"
            "&code_challenge_method=S256&state=STATE&prompt=select_account");
}

TEST(OAuthRequest, TokenRequestBodyInOrder) {
  EXPECT_EQ(token_request_body(
                {"id-1.apps", "GOCSPX-s3cr3t", "4/0A b+c", "V-_.", "http://127.0.0.1:52731"}),
            "client_id=id-1.apps&client_secret=GOCSPX-s3cr3t&code=4%2F0A+b%2Bc"
            "&code_verifier=V-_.&redirect_uri=http%3A%2F%2F127.0.0.1%3A52731"
            "&grant_type=authorization_code");
}

// form_encode keeps letters, digits and `*-._`, turns a space into +, and escapes every other
// byte, `~` included. Empty input stays empty.
TEST(OAuthRequest, FormEncoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"aZ09*-._", "aZ09*-._"}, {"a b", "a+b"},           {"~!'()", "%7E%21%27%28%29"},
      {"\xC3\xA9", "%C3%A9"},   {"%&=+", "%25%26%3D%2B"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form_encode(in), out) << in;
}

}  // namespace
}  // namespace brenk::signin
