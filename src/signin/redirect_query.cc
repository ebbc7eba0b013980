/*
 * Pulls the query parameters out of the first line of the browser's raw request. The bytes are
 * first made valid UTF-8, then the line is split into white-space-separated words, and the second
 * word is read as the target.
 */
#include "signin/redirect_query.h"

#include <algorithm>
#include <vector>

#include "common/percent_decode.h"
#include "common/utf8.h"

namespace brenk::signin {

namespace {

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Words of valid UTF-8 text separated by runs of white space.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = utf8::decode(text.substr(i));
    if (utf8::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    // Steps at least one byte, so the scan always moves forward.
    i += std::max<std::size_t>(len, 1);
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

}  // namespace

std::map<std::string, std::string> redirect_query(std::string_view request) {
  std::string text = utf8::lossy(request);
  std::string_view line = text;
  // Without a line feed, the whole text counts as the line.
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  auto parts = words(line);
  // "GET /?code=a&state=b HTTP/1.1" gives "/?code=a&state=b". A line of fewer than two words falls
  // back to "/", which has no query.
  std::string_view target = parts.size() >= 2 ? parts[1] : "/";
  std::map<std::string, std::string> query;
  auto q = target.find('?');
  if (q == std::string_view::npos) return query;
  std::string_view rest = target.substr(q + 1);
  for (;;) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    auto eq = piece.find('=');
    std::string name = percent_decode(piece.substr(0, eq));
    std::string value;
    if (eq != std::string_view::npos) {
      value = piece.substr(eq + 1);
      // '+' is replaced before percent-decoding, so "a+b%2B" reads "a b+".
      std::replace(value.begin(), value.end(), '+', ' ');
      value = percent_decode(value);
    }
    // A piece without '=' keeps an empty value. An empty piece, as after a trailing '&', makes an
    // entry with an empty name.
    query[std::move(name)] = std::move(value);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

}  // namespace brenk::signin
