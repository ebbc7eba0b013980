// Judging the token endpoint's reply: the identity token, or the failure text for the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::signin {

// Exactly one of: the identity token, or the failure text.
struct SignInResult {
  std::optional<std::string> id_token;
  std::string failure;

  static SignInResult token(std::string t) { return {std::move(t), {}}; }
  static SignInResult fail(std::string text) { return {std::nullopt, std::move(text)}; }
};

// A status outside 200-299: "token_exchange_failed: " and the body text; a body that is not
// JSON: the parser's text; no string member id_token: "no_id_token".
SignInResult judge_token_reply(long status, std::string_view body, std::string_view content_type);

}  // namespace brenk::signin
