// Glob patterns as the access rules use them: on window and web-view labels, on the opener's
// addresses, and (wildcard only) inside URL pattern components.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace brenk::config {

class GlobPattern {
 public:
  enum class Syntax {
    Full,      // "*" any run (including "/"), "?" one character, "[abc]", "[a-z]", "[!abc]"
    StarOnly,  // only "*" is special; everything else is literal
  };

  // None when the pattern does not compile (an unclosed "[").
  static std::optional<GlobPattern> compile(std::string_view pattern, Syntax syntax = Syntax::Full);

  bool matches(std::string_view text) const;

 private:
  struct Token {
    enum Kind { Literal, AnyOne, Star, Class } kind;
    char ch = 0;
    std::array<bool, 256> set{};  // Class: the bytes that match
  };
  std::vector<Token> tokens_;
};

// Compiles and matches in one step; a pattern that does not compile matches nothing.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brenk::config
