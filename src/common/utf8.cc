/*
 * Checks, repairs, decodes and cuts UTF-8 text by walking it one sequence at a time.
 * valid_sequence is the one rule for what counts as a well-formed sequence, and valid, lossy and
 * decode all step by the length it returns. lossy uses broken_sequence to decide how many bytes
 * each replacement character covers. decode gives any byte that starts no valid sequence a length
 * of 1, so cut_chars and has_control always move forward.
 */
#include "common/utf8.h"

namespace brenk::utf8 {

namespace {

// Length of the valid sequence at the start of `s`, or 0 when it is not valid.
std::size_t valid_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len;
  // lo and hi bound the second byte only; the narrowed ranges after E0, ED, F0 and F4 are what
  // reject overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c == 0xE0) {
    len = 3, lo = 0xA0;
  } else if (c == 0xED) {
    len = 3, hi = 0x9F;
  } else if (c >= 0xE1 && c <= 0xEF) {
    len = 3;
  } else if (c == 0xF0) {
    len = 4, lo = 0x90;
  } else if (c == 0xF4) {
    len = 4, hi = 0x8F;
  } else if (c >= 0xF1 && c <= 0xF3) {
    len = 4;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as invalid instead of being read past the end.
  if (s.size() < len) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return len;
}

// Bytes of a broken sequence that one U+FFFD stands for: the lead and the continuation bytes
// that could still have belonged to it.
std::size_t broken_sequence(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0xC2 || c > 0xF4) return 1;
  std::size_t n = 1;
  // n stops at 3 because a broken sequence whose first three bytes were all acceptable can only
  // have failed on its fourth; F0 90 80 41 gives 3, so the 41 is kept as "A".
  while (n < s.size() && n < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
    if (n == 1) {
      auto c1 = static_cast<unsigned char>(s[1]);
      // A second byte outside the lead's narrowed range ends the broken sequence at the lead
      // alone: E0 80 gives 1, and the 80 then gets its own U+FFFD on the next round.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
          (c == 0xF4 && c1 > 0x8F)) {
        break;
      }
    }
    ++n;
  }
  return n;
}

}  // namespace

bool valid(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t len = valid_sequence(bytes);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  // Valid input is copied unchanged, so the input size is the final size unless replacements are
  // made.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t len = valid_sequence(bytes);
    if (len > 0) {
      out.append(bytes.substr(0, len));
      bytes.remove_prefix(len);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(broken_sequence(bytes));
    }
  }
  return out;
}

std::pair<char32_t, std::size_t> decode(std::string_view text) {
  std::size_t len = valid_sequence(text);
  auto c = static_cast<unsigned char>(text[0]);
  // Both an invalid start (len 0) and ASCII (len 1) return the byte itself with length 1.
  if (len <= 1) return {c, 1};
  // The lead keeps its low 7 - len bits, then each continuation adds 6: E2 82 AC gives mask 0x0F,
  // so 2, then 2<<6|2 = 130, then 130<<6|0x2C = 0x20AC.
  char32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return {cp, len};
}

std::string cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  // Stops at the end of the text when it holds fewer than max_chars code points; max_chars 0 gives
  // an empty string.
  for (std::size_t count = 0; at < text.size() && count < max_chars; ++count) {
    at += decode(text.substr(at)).second;
  }
  return std::string(text.substr(0, at));
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool has_control(std::string_view text) {
  while (!text.empty()) {
    auto [c, len] = decode(text);
    if (is_control(c)) return true;
    text.remove_prefix(len);
  }
  return false;
}

}  // namespace brenk::utf8
