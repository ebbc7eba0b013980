/*
 * Builds the two strings of the sign-in's code request by plain concatenation: the address opened
 * in the browser and the form body posted for the token. Only form_encode escapes fully. The
 * address escapes nothing but the redirect's colons and slashes.
 */
#include "signin/oauth_request.h"

namespace brenk::signin {

std::string loopback_redirect_uri(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view challenge,
                              std::string_view state) {
  std::string escaped;
  for (char c : redirect_uri) {
    if (c == ':')
      escaped += "%3A";
    else if (c == '/')
      escaped += "%2F";
    else
      escaped += c;
  }
  std::string url(endpoint);
  url += "?client_id=";
  url += client_id;
  url += "&redirect_uri=" + escaped;
  url += "&response_type=code&scope=openid%20email%20profile&code_challenge=";
  url += challenge;
  url += "&code_challenge_method=S256&state=";
  url += state;
  url += "&prompt=select_account";
  return url;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Writes two upper-case hex digits from the byte's high and low halves. '/' (0x2F) gives
      // "%2F", so "a b/c" becomes "a+b%2Fc".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string token_request_body(const TokenRequestFields& f) {
  // Each field's value goes through form_encode; the names and grant_type are fixed text.
  std::string body = "client_id=" + form_encode(f.client_id);
  body += "&client_secret=" + form_encode(f.client_secret);
  body += "&code=" + form_encode(f.code);
  body += "&code_verifier=" + form_encode(f.code_verifier);
  body += "&redirect_uri=" + form_encode(f.redirect_uri);
  body += "&grant_type=authorization_code";
  return body;
}

}  // namespace brenk::signin
