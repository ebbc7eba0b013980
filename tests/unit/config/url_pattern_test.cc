/*
 * Covers parse_web_url, which accepts absolute http, https and ws addresses and returns their
 * parts in canonical form, UrlPattern, which compiles an address pattern and matches parsed
 * addresses, and glob matching of plain text. The case tables fix the rules that callers depend
 * on: hosts are lowercased, default ports dropped, dot segments resolved, unsafe characters
 * escaped and numeric IPv4 forms normalised, while any other pattern syntax is refused.
 */
#include "config/url_pattern.h"

#include <gtest/gtest.h>

#include "config/glob_pattern.h"

namespace brenk::config {
namespace {

TEST(WebUrl, ParsesIntoCanonicalComponents) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* path;
    const char* search;
    const char* hash;
  };
  // ":0443" equals the default https port, so the port comes out empty; "%2e%2E" counts as a dot
  // segment, so /a/../b/c/.. gives "/b/"; ".." above the root is dropped while empty segments in
  // "/a//b/" are kept; only the first '?' and '#' split the address.
  const Case cases[] = {
      {"https://Brenk.App", "brenk.app", "", "/", "", ""},
      {"HTTPS://brenk.app:0443/x?#", "brenk.app", "", "/x", "", ""},
      {"https://brenk.app:8443/a/./b/../c", "brenk.app", "8443", "/a/c", "", ""},
      {"https://brenk.app/a/%2e%2E/b/c/..", "brenk.app", "", "/b/", "", ""},
      {"https://brenk.app/../../x", "brenk.app", "", "/x", "", ""},
      {"https://brenk.app/a//b/.", "brenk.app", "", "/a//b/", "", ""},
      {"https://brenk.app/a\"b<c>?q='x'#f`g", "brenk.app", "", "/a%22b%3Cc%3E", "q=%27x%27",
       "f%60g"},
      {"https://brenk.app/a?b?c#d#e", "brenk.app", "", "/a", "b?c", "d#e"},
      {"http://127.1:80/", "127.0.0.1", "", "/", "", ""},
      {"http://0x7f.0.0.1/", "127.0.0.1", "", "/", "", ""},
      {"http://2130706433/", "127.0.0.1", "", "/", "", ""},
      {"http://0177.0.0.1/", "127.0.0.1", "", "/", "", ""},
      {"http://[0:0:0:0:0:0:0:1]:5199/", "[::1]", "5199", "/", "", ""},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]", "", "/", "", ""},
      {"ws://brenk.app:80/", "brenk.app", "", "/", "", ""},
  };
  for (const auto& c : cases) {
    auto u = parse_web_url(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->hostname, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->pathname, c.path) << c.url;
    EXPECT_EQ(u->search, c.search) << c.url;
    EXPECT_EQ(u->hash, c.hash) << c.url;
  }
  // The last '@' ends the user part, so "p@ss" becomes the password with its '@' escaped as "%40",
  // while the username keeps its "%20".
  auto u = parse_web_url("https://an%20n:p@ss@brenk.app/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->username, "an%20n");
  EXPECT_EQ(u->password, "p%40ss");
  EXPECT_EQ(u->hostname, "brenk.app");
}

// Refused: no scheme or a non-web scheme, empty hosts, port 65536 or a non-numeric port, broken
// brackets, an octet over 255, five parts, "09" with a digit that is not octal, a non-ASCII host,
// a space in the path and a scheme that does not begin with a letter.
TEST(WebUrl, RefusesWhatIsNotAnAbsoluteWebAddress) {
  for (const char* url : {"",
                          "brenk.app",
                          "/x",
                          "file:///etc/passwd",
                          "mailto:a@b",
                          "data:text/plain,x",
                          "https://",
                          "https://user@/",
                          "https://:443/",
                          "https://brenk.app:65536/",
                          "https://brenk.app:4a/",
                          "https://[::1/",
                          "https://[::g]/",
                          "https://[::1]x/",
                          "http://256.0.0.1/",
                          "http://1.2.3.4.5/",
                          "http://09/",
                          "https://bücher.de/",
                          "https://brenk.app/ x",
                          "1https://brenk.app/"})
    EXPECT_FALSE(parse_web_url(url)) << url;
}

TEST(UrlPattern, ReadsEntriesWithTheAccessRulesAdjustment) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // A pattern with no path, or with "/" alone, matches any path, search and hash; "/api" with no
  // '?' matches any search but no sub-path, while "/api?" matches any search; "*." requires at
  // least one extra label, ":*" matches any port, and a user name must match when given.
  const Case cases[] = {
      {"https://brenk.app", "https://brenk.app/any/path?q#f", true},
      {"https://brenk.app/", "https://brenk.app/any/path?q#f", true},
      {"https://brenk.app/api/*", "https://brenk.app/api/x", true},
      {"https://brenk.app/api/*", "https://brenk.app/apix", false},
      {"https://brenk.app/api", "https://brenk.app/api?x=1#y", true},
      {"https://brenk.app/api", "https://brenk.app/api/x", false},
      {"https://brenk.app/api?", "https://brenk.app/api?anything", true},
      {"https://brenk.app/api?v=1", "https://brenk.app/api?v=2", false},
      {"https://brenk.app:443/*", "https://brenk.app/", true},
      {"https://Brenk.App/*", "https://brenk.app/", true},
      {"https://*.brenk.app/*", "https://api.brenk.app/", true},
      {"https://*.brenk.app/*", "https://brenk.app/", false},
      {"https://brenk.app:*/*", "https://brenk.app:8443/", true},
      {"https://ann@brenk.app/*", "https://bob@brenk.app/", false},
      {"https://ann@brenk.app/*", "https://ann@brenk.app/", true},
      {"http://127.0.0.1:5199/*", "http://127.1:5199/x", true},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    auto u = parse_web_url(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(p->matches(*u), c.matches) << c.pattern << " vs " << c.url;
  }
  // Syntax beyond literal text and '*', such as named parts, groups, braces, modifiers or brackets
  // in the host, is refused, as are patterns without a web scheme or host and out-of-range ports.
  for (const char* unreadable :
       {"mailto:*", "brenk.app/*", "https:///x", "https://brenk.app/:id", "https://brenk.app/(a|b)",
        "https://brenk.app/{x}", "https://brenk.app/*+", "https://brenk.app:99999/",
        "https://b[r]enk.app/"})
    EXPECT_FALSE(UrlPattern::compile(unreadable)) << unreadable;
}

TEST(GlobPattern, MatchesLabelsAndAddresses) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // '*' matches empty text and crosses '/', '?' matches exactly one character, "[!m]" negates, a
  // ']' right after '[' is literal, and an unclosed '[' matches nothing.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "any/thing", true},
      {"m?in", "main", true},
      {"m?in", "mn", false},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"[!m]ain", "rain", true},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"[]]x", "]x", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"https://*", "https://a/b", true},
      {"tel:*", "tel:", true},
      {"[abc", "a", false},
      {"**", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  // The same unclosed bracket is refused when compiled.
  EXPECT_FALSE(GlobPattern::compile("[abc"));
  // StarOnly treats '?' and brackets as literal characters, so only exact text matches.
  auto literal = GlobPattern::compile("a?[b]", GlobPattern::Syntax::StarOnly);
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->matches("a?[b]"));
  EXPECT_FALSE(literal->matches("ax[b]"));
}

}  // namespace
}  // namespace brenk::config
