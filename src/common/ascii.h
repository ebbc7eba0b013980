// Letter case in protocol text (scheme, host and header names), where only ASCII letters fold.
#pragma once

#include <string>
#include <string_view>

namespace brenk {

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool ascii_is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text without the given ASCII white space at either end.
inline std::string_view ascii_trim(std::string_view text, std::string_view space = " \t\n\r\f\v") {
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace brenk
