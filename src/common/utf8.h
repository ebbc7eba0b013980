// UTF-8 rules shared by every part of the shell that reads outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace brenk::utf8 {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid(std::string_view bytes);

// The bytes with each invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The code point at the start of valid text and its length in bytes; a byte that starts no
// valid sequence stands alone as its own value.
std::pair<char32_t, std::size_t> decode(std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);

// Unicode control characters: U+0000-U+001F and U+007F-U+009F.
inline bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Whether the text holds a control character (a byte that starts no valid sequence counts as
// its own value).
bool has_control(std::string_view text);

// The first `max_chars` code points of valid text.
std::string cut_chars(std::string_view text, std::size_t max_chars);

}  // namespace brenk::utf8
