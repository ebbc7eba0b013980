/*
 * Checks header values byte by byte against the visible-ASCII-or-tab rule, and reads a header's
 * first value only when it passes.
 */
#include "shell/text_helpers.h"

namespace brenk::shell {

bool is_header_text(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != 0x09 && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string> header_text(const host::Headers& headers, std::string_view name) {
  auto value = headers.first(name);
  if (!value || !is_header_text(*value)) return std::nullopt;
  return std::string(*value);
}

}  // namespace brenk::shell
