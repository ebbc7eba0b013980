/*
 * Parses absolute web addresses into their components the way browsers serialise them, and
 * compiles URL patterns whose parts are "*" globs over those same components. `split_pieces` cuts
 * both an address and a pattern into scheme, user info, host, port, path, query and fragment.
 * `parse_web_url` then canonicalises each piece: a lower-case scheme that must have a default
 * port, a host through `parse_host`, a port with the default removed, dot segments resolved, and
 * per-component percent-encoding. `UrlPattern::compile` canonicalises literal hosts and ports in
 * the same way and encodes literal text with the address's set, so equal text compares equal.
 * `matches` needs all eight components to match.
 */
#include "config/url_pattern.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/ascii.h"

namespace brenk::config {

namespace {

// The characters percent-encoded in each component; the user-info set is the widest. "%" is in
// none of them, so escapes already in the text pass through unchanged.
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kQuerySet = " \"#<>'";
constexpr std::string_view kPathSet = " \"#<>'?^`{}";
constexpr std::string_view kUserinfoSet = " \"#<>'?^`{}/:;=@[\\]|";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Each byte found in `set` becomes "%" and two upper-case hex digits: a space (0x20) gives "%20"
// from `b >> 4` = 2 and `b & 15` = 0. An empty set copies the text unchanged.
std::string percent_encode(std::string_view s, std::string_view set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (set.find(c) == std::string_view::npos) {
      out += c;
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Also decides which schemes are special: `parse_web_url` rejects any scheme that has no default
// port here.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Digits only, at most 65535; empty stays empty. The scheme's default port becomes empty.
std::optional<std::string> canonical_port(std::string_view digits, std::string_view scheme) {
  // A missing port and a bare "host:" both mean the default port.
  if (digits.empty()) return std::string();
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The bound is checked after every digit, so `value` cannot overflow: "65536" fails on its
    // last digit.
    if (value > 65535) return std::nullopt;
  }
  // "443" under https gives "", and "8080" stays "8080". Leading zeros are dropped, so "0080"
  // under https gives "80".
  if (default_port(scheme) == static_cast<int>(value)) return std::string();
  return std::to_string(value);
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int d = is_digit(c)                                        ? c - '0'
            : (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') ? ascii_lower(c) - 'a' + 10
                                                               : 99;
    if (d >= radix) return std::nullopt;
    // Saturate: a part too large still reads as a number, and fails the range check later.
    value = std::min<std::uint64_t>(value * radix + static_cast<std::uint64_t>(d), 1ull << 32);
  }
  return value;
}

// Always returns at least one part: "" gives one empty part, "a..b" gives "a", "" and "b", and a
// trailing separator gives an empty last part. Callers rely on this when they call `back()`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Whether a host is an IPv4 address in one of the forms browsers accept (its last label numeric).
bool ends_in_number(std::string_view host) {
  // A single trailing dot is ignored, so "10.0.0.1." counts. A name such as "example.0x1f" also
  // counts; `parse_ipv4` then rejects it, and so does `parse_host`.
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && ascii_lower(last[1]) == 'x' &&
         ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    bool last = i + 1 == parts.size();
    if (!last && *n > 255) return std::nullopt;
    if (last) {
      // With n parts, the last part must be below 2^(8 × (5 − n)). The saturated value 2^32
      // therefore fails even when it is the only part.
      if (*n >= (1ull << (8 * (5 - parts.size())))) return std::nullopt;
      address += *n;
    } else {
      // Part i lands in byte 3 − i, counting from the low end.
      address += *n << (8 * (3 - i));
    }
  }
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "[...]" in, the browsers' compressed lower-case form out (longest run of two or more zero
// pieces shortened to "::", the first such run on a tie).
std::optional<std::string> parse_ipv6(std::string_view bracketed) {
  std::string inner(bracketed.substr(1, bracketed.size() - 2));
  if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // Because `best_len` starts at 1, only runs of two or more zero pieces qualify, and the strict
  // ">" keeps the first run on a tie. For 2001:db8:0:0:1:0:0:1, the result is
  // "[2001:db8::1:0:0:1]".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written its ":". A run at the start has no such
      // piece, so it needs both colons. A run that reaches the end leaves the output ending in
      // "::", as in "[1::]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    // Writes hex without leading zeros; the `piece.empty()` test makes a zero piece print as "0".
    for (unsigned v = pieces[i]; v || piece.empty(); v >>= 4)
      piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// A bracketed host goes to IPv6. Any other host must use the limited ASCII set, is lower-cased,
// and must form a valid IPv4 address when its last label is numeric.
std::optional<std::string> parse_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    return parse_ipv6(host);
  }
  // Plain ASCII names only: percent-escapes and the wider punctuation browsers tolerate are where
  // HTTP clients and browsers disagree about the host.
  for (char c : host)
    if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-' && c != '_') return std::nullopt;
  std::string name = ascii_lower(host);
  if (ends_in_number(name)) return parse_ipv4(name);
  return name;
}

// The comparison is case-insensitive, so "%2E" is a dot segment too.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// An absolute path of a special scheme with its dot segments resolved.
std::string canonical_path(std::string_view path) {
  if (path.empty()) return "/";
  auto parts = split(path.substr(1), '/');
  std::vector<std::string> segments;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (is_double_dot(parts[i])) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(parts[i])) {
      if (last) segments.emplace_back();
    } else {
      // Empty segments from "//" are kept.
      segments.push_back(percent_encode(parts[i], kPathSet));
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

// The pieces of "scheme://authority path ?query #fragment", shared by addresses and patterns.
struct Pieces {
  std::string_view scheme, userinfo, host, port, path;
  std::optional<std::string_view> username, password, query, fragment;
  bool has_port = false;
};

// Patterns may put "*" in the scheme and may start the scheme with a character that is not a
// letter; addresses may not.
std::optional<Pieces> split_pieces(std::string_view s, bool pattern) {
  Pieces p;
  auto colon = s.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  p.scheme = s.substr(0, colon);
  for (char c : p.scheme)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && !(pattern && c == '*'))
      return std::nullopt;
  if (!pattern && !is_alpha(p.scheme[0])) return std::nullopt;
  s.remove_prefix(colon + 3);
  if (s.empty() || s[0] == '/') return std::nullopt;

  // The fragment is cut first and the query second, so a "?" inside the fragment and a "/" inside
  // the query stay in those parts.
  auto hash = s.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  auto question = s.find('?');
  if (question != std::string_view::npos) {
    p.query = s.substr(question + 1);
    s = s.substr(0, question);
  }
  auto slash = s.find('/');
  std::string_view authority = s.substr(0, slash);
  p.path = slash == std::string_view::npos ? std::string_view() : s.substr(slash);

  // The last "@" ends the user info, so "a@b@host" has the user info "a@b". The first ":" in it
  // then separates the user from the password.
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    auto sep = userinfo.find(':');
    p.username = userinfo.substr(0, sep);
    if (sep != std::string_view::npos) p.password = userinfo.substr(sep + 1);
    authority.remove_prefix(at + 1);
  }
  std::size_t host_end = 0;
  // A bracketed host runs up to and including "]", so the colons inside it are not read as a port.
  // Only ":" may follow the bracket.
  if (!authority.empty() && authority[0] == '[') {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    ++host_end;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  p.host = authority.substr(0, host_end);
  if (host_end < authority.size()) {
    if (authority[host_end] != ':') return std::nullopt;
    p.has_port = true;
    p.port = authority.substr(host_end + 1);
  }
  return p;
}

// A pattern part of literal text and "*"; the literal text is encoded as the address would be.
std::optional<GlobPattern> component(std::string_view text, std::string_view encode_set) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '\\') return std::nullopt;
    if (c == ':' && i + 1 < text.size() &&
        (is_alpha(text[i + 1]) || text[i + 1] == '_' || text[i + 1] == '$'))
      return std::nullopt;
    if ((c == '+' || c == '?') && i > 0 && text[i - 1] == '*') return std::nullopt;
  }
  return GlobPattern::compile(percent_encode(text, encode_set), GlobPattern::Syntax::StarOnly);
}

// Used for a missing user or password, so that part matches any value.
std::optional<GlobPattern> wildcard() {
  return GlobPattern::compile("*", GlobPattern::Syntax::StarOnly);
}

}  // namespace

std::optional<ParsedUrl> parse_web_url(std::string_view url) {
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    // Rejects space, control characters, DEL, every non-ASCII byte and the backslash, wherever
    // they appear in the address.
    if (b <= 0x20 || b >= 0x7F || c == '\\') return std::nullopt;
  }
  auto p = split_pieces(url, false);
  if (!p) return std::nullopt;
  ParsedUrl out;
  out.protocol = ascii_lower(p->scheme);
  if (!default_port(out.protocol)) return std::nullopt;
  out.username = percent_encode(p->username.value_or(""), kUserinfoSet);
  out.password = percent_encode(p->password.value_or(""), kUserinfoSet);
  auto host = parse_host(p->host);
  auto port = canonical_port(p->port, out.protocol);
  // Both results are checked before either is moved.
  if (!host || !port) return std::nullopt;
  out.hostname = std::move(*host);
  out.port = std::move(*port);
  out.pathname = canonical_path(p->path);
  out.search = percent_encode(p->query.value_or(""), kQuerySet);
  out.hash = percent_encode(p->fragment.value_or(""), kFragmentSet);
  return out;
}

// Pieces that are missing or empty become "*" before compiling, so each of the eight globs exists.
std::optional<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  auto p = split_pieces(pattern, true);
  if (!p) return std::nullopt;
  UrlPattern u;
  std::string scheme = ascii_lower(p->scheme);
  std::string host;
  if (p->host.find('*') == std::string_view::npos) {
    auto canonical = parse_host(p->host);
    if (!canonical) return std::nullopt;
    host = *canonical;
  } else {
    for (char c : p->host)
      if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-' && c != '_' && c != '*')
        return std::nullopt;
    host = ascii_lower(p->host);
  }
  std::string port;
  // A port containing "*" is kept as written, with no default-port removal. It is compared with
  // the address's canonical port, which is empty for the scheme's default.
  if (p->port.find('*') != std::string_view::npos) {
    if (p->port.find_first_not_of("0123456789*") != std::string_view::npos) return std::nullopt;
    port = p->port;
  } else {
    auto canonical = canonical_port(p->port, scheme);
    if (!canonical) return std::nullopt;
    port = *canonical;
  }
  std::string_view path = p->path.empty() || p->path == "/" ? "*" : p->path;
  std::string_view query = p->query.value_or("").empty() ? "*" : *p->query;
  std::string_view fragment = p->fragment.value_or("").empty() ? "*" : *p->fragment;

  // The scheme goes through `component` with no encoding set, so "*" in it still works and the
  // rest of the pattern syntax is still rejected.
  auto protocol = component(scheme, "");
  auto username = p->username ? component(*p->username, kUserinfoSet) : wildcard();
  auto password = p->password ? component(*p->password, kUserinfoSet) : wildcard();
  // The host and port are compiled directly. `component` would read ":" followed by a hex letter
  // in an IPv6 host as a named group, and the characters these two parts allow already leave out
  // the other syntax.
  auto hostname = GlobPattern::compile(host, GlobPattern::Syntax::StarOnly);
  auto port_pattern = GlobPattern::compile(port, GlobPattern::Syntax::StarOnly);
  auto pathname = component(path, kPathSet);
  auto search = component(query, kQuerySet);
  auto hash = component(fragment, kFragmentSet);
  if (!protocol || !username || !password || !hostname || !port_pattern || !pathname || !search ||
      !hash)
    return std::nullopt;
  u.protocol_ = std::move(*protocol);
  u.username_ = std::move(*username);
  u.password_ = std::move(*password);
  u.hostname_ = std::move(*hostname);
  u.port_ = std::move(*port_pattern);
  u.pathname_ = std::move(*pathname);
  u.search_ = std::move(*search);
  u.hash_ = std::move(*hash);
  return u;
}

// Stops at the first component that does not match.
bool UrlPattern::matches(const ParsedUrl& url) const {
  return protocol_.matches(url.protocol) && username_.matches(url.username) &&
         password_.matches(url.password) && hostname_.matches(url.hostname) &&
         port_.matches(url.port) && pathname_.matches(url.pathname) &&
         search_.matches(url.search) && hash_.matches(url.hash);
}

}  // namespace brenk::config
