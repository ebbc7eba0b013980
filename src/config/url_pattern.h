// Addresses of the HTTP client's scopes: a parser for absolute web addresses (the special
// schemes http, https, ws, wss, ftp) that yields the components the way browsers serialise
// them, and URL patterns over those components with "*" as the wildcard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/glob_pattern.h"

namespace brenk::config {

struct ParsedUrl {
  std::string protocol;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string hostname;  // lower case; IPv4 dotted decimal; IPv6 compressed in brackets
  std::string port;      // decimal, empty for the scheme's default port
  std::string pathname;  // starts with "/", dot segments removed
  std::string search;    // without "?"
  std::string hash;      // without "#"
};

// None for relative or malformed addresses, for non-special schemes, and for forms that HTTP
// clients read differently from browsers: white space or control characters anywhere,
// backslashes, non-ASCII text, "%" in the host, and anything but exactly "//" after the scheme.
std::optional<ParsedUrl> parse_web_url(std::string_view url);

class UrlPattern {
 public:
  // Reads "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" where "*" in any
  // part matches any run. Missing user and password match anything; a missing port means the
  // scheme's default port. As the access rules read their entries, a missing or empty query or
  // fragment and a missing, empty or "/" path become "*". None when the pattern uses syntax
  // beyond literal text and "*" (named groups, regular expressions, braces, escapes).
  static std::optional<UrlPattern> compile(std::string_view pattern);

  bool matches(const ParsedUrl& url) const;

 private:
  GlobPattern protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace brenk::config
