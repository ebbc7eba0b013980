// The two requests of the installed-application authorisation-code flow with PKCE: the
// authorisation address opened in the browser and the body of the token request.
#pragma once

#include <string>
#include <string_view>

namespace brenk::signin {

// "http://127.0.0.1:{port}"
std::string loopback_redirect_uri(int port);

// The endpoint, "?", and client_id, redirect_uri (":" and "/" escaped), response_type, scope,
// code_challenge, code_challenge_method, state and prompt, in this order.
std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view challenge,
                              std::string_view state);

struct TokenRequestFields {
  std::string_view client_id;
  std::string_view client_secret;
  std::string_view code;
  std::string_view code_verifier;
  std::string_view redirect_uri;
};

// application/x-www-form-urlencoded body: client_id, client_secret, code, code_verifier,
// redirect_uri, grant_type=authorization_code.
std::string token_request_body(const TokenRequestFields& fields);

// The web's form serialiser for one name or value: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace brenk::signin
