/*
 * Compiles glob patterns into a token list and matches text against it byte by byte. compile turns
 * each character into a literal, a star (runs collapsed), a one-byte wildcard or a 256-entry byte
 * set read by read_class, the last two only under Syntax::Full. matches walks tokens and text
 * together and remembers only the most recent star to retry from. glob_match compiles the pattern
 * on every call.
 */
#include "config/glob_pattern.h"

namespace brenk::config {

namespace {
// Reads a bracket class starting after "["; returns the position after "]" or none.
std::optional<std::size_t> read_class(std::string_view p, std::size_t i,
                                      std::array<bool, 256>& set) {
  bool negate = false;
  if (i < p.size() && p[i] == '!') {
    negate = true;
    ++i;
  }
  std::size_t first = i;
  for (; i < p.size(); ++i) {
    // A "]" right after "[" or "[!" is a member, not the end: "[]a]" matches "]" or "a".
    if (p[i] == ']' && i != first) break;
    auto lo = static_cast<unsigned char>(p[i]);
    auto hi = lo;
    // A "-" forms a range only when something other than "]" follows it, so "[a-]" holds "a" and
    // "-".
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      hi = static_cast<unsigned char>(p[i + 2]);
      i += 2;
    }
    // A reversed range such as "z-a" adds nothing to the set.
    for (unsigned c = lo; c <= hi; ++c) set[c] = true;
  }
  // Reaching the end without a closing "]" makes the whole pattern fail to compile.
  if (i >= p.size()) return std::nullopt;
  // Negation flips all 256 entries, so "[!a]" matches every byte but "a", "/" included.
  if (negate)
    for (auto& b : set) b = !b;
  return i + 1;
}
}  // namespace

std::optional<GlobPattern> GlobPattern::compile(std::string_view pattern, Syntax syntax) {
  GlobPattern g;
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    Token t{Token::Literal, c, {}};
    if (c == '*') {
      t.kind = Token::Star;
      // Consecutive stars mean the same as one.
      if (!g.tokens_.empty() && g.tokens_.back().kind == Token::Star) {
        ++i;
        continue;
      }
    } else if (syntax == Syntax::Full && c == '?') {
      t.kind = Token::AnyOne;
    } else if (syntax == Syntax::Full && c == '[') {
      t.kind = Token::Class;
      auto next = read_class(pattern, i + 1, t.set);
      if (!next) return std::nullopt;
      g.tokens_.push_back(t);
      i = *next;
      continue;
    }
    g.tokens_.push_back(t);
    ++i;
  }
  return g;
}

bool GlobPattern::matches(std::string_view text) const {
  auto one = [&](const Token& t, char c) {
    switch (t.kind) {
      case Token::Literal:
        return t.ch == c;
      case Token::AnyOne:
        return true;
      case Token::Class:
        return t.set[static_cast<unsigned char>(c)];
      case Token::Star:
        break;
    }
    return false;
  };
  // Greedy walk that backtracks to the last star only: linear in practice, never exponential.
  std::size_t ti = 0, si = 0;
  std::optional<std::size_t> star_token, star_text;
  while (si < text.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Token::Star) {
      star_token = ti++;
      star_text = si;
    } else if (ti < tokens_.size() && one(tokens_[ti], text[si])) {
      ++ti;
      ++si;
    } else if (star_token) {
      // On a mismatch the last star swallows one more text byte and matching resumes at the token
      // after it: "*b" on "aab" fails with si at 0 and at 1, then matches with si at 2.
      ti = *star_token + 1;
      si = ++*star_text;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::Star) ++ti;
  return ti == tokens_.size();
}

bool glob_match(std::string_view pattern, std::string_view text) {
  auto g = GlobPattern::compile(pattern);
  return g && g->matches(text);
}

}  // namespace brenk::config
