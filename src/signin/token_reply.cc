/*
 * Turns the token endpoint's status, body and content type into a SignInResult. The body is
 * decoded to text first, so a failure status still carries readable text. A 2xx body must then be
 * a JSON object with a string id_token.
 */
#include "signin/token_reply.h"

#include <nlohmann/json.hpp>

#include "signin/reply_text.h"

namespace brenk::signin {

SignInResult judge_token_reply(long status, std::string_view body, std::string_view content_type) {
  std::string text = decode_reply_text(body, content_type);
  if (status < 200 || status > 299) return SignInResult::fail("token_exchange_failed: " + text);
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return SignInResult::fail(e.what());
  }
  if (value.is_object()) {
    auto it = value.find("id_token");
    if (it != value.end() && it->is_string()) return SignInResult::token(it->get<std::string>());
  }
  return SignInResult::fail("no_id_token");
}

}  // namespace brenk::signin
