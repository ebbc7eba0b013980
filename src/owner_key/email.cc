#include "owner_key/email.h"

#include <glib.h>

#include "common/utf8.h"

namespace brenk::owner_key {

namespace {

void append(std::string& out, gunichar c) {
  // Six bytes is the most g_unichar_to_utf8 writes for one character.
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

}  // namespace

std::string normalise_email(std::string_view email) {
  // Invalid UTF-8 is first made valid by the lossy conversion, so the decode loop always walks
  // well-formed text.
  const std::string text = utf8::valid(email) ? std::string(email) : utf8::lossy(email);
  std::u32string chars;
  for (std::string_view rest = text; !rest.empty();) {
    auto [c, length] = utf8::decode(rest);
    chars.push_back(c);
    rest.remove_prefix(length);
  }
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && utf8::is_white_space(chars[begin])) ++begin;
  while (end > begin && utf8::is_white_space(chars[end - 1])) --end;

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = begin; i < end; ++i) {
    // The one lower-case mapping that is longer than a character and holds in every context.
    if (chars[i] == 0x130) {
      append(out, 0x69);
      append(out, 0x307);
    } else {
      append(out, g_unichar_tolower(chars[i]));
    }
  }
  return out;
}

}  // namespace brenk::owner_key
