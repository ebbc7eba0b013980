/*
 * Decodes a reply body to UTF-8 text. A byte order mark at the start picks the encoding and is
 * dropped. Otherwise the Content-Type's charset parameter is looked up in the label table. UTF-8,
 * an unknown or missing charset, and an encoding iconv cannot open all fall back to lossy UTF-8.
 * Other encodings go through iconv, with U+FFFD for each malformed unit.
 */
#include "signin/reply_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/ascii.h"
#include "common/utf8.h"

namespace brenk::signin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Rows match by exact comparison with the lowered charset value, so every label must be lower
// case.
struct Label {
  std::string_view label;
  const char* iconv_name;  // nullptr: UTF-8
  int unit = 1;            // bytes skipped at a malformed sequence
};

// The web's labels of the encodings decoded here (lower case).
constexpr Label kLabels[] = {
    {"utf-8", nullptr},
    {"utf8", nullptr},
    {"unicode-1-1-utf-8", nullptr},
    {"utf-16le", "UTF-16LE", 2},
    {"utf-16", "UTF-16LE", 2},
    {"unicode", "UTF-16LE", 2},
    {"ucs-2", "UTF-16LE", 2},
    {"csunicode", "UTF-16LE", 2},
    {"iso-10646-ucs-2", "UTF-16LE", 2},
    {"unicodefeff", "UTF-16LE", 2},
    {"utf-16be", "UTF-16BE", 2},
    {"unicodefffe", "UTF-16BE", 2},
    // Latin-1 and ASCII mean windows-1252 on the web.
    {"windows-1252", "CP1252"},
    {"cp1252", "CP1252"},
    {"x-cp1252", "CP1252"},
    {"iso-8859-1", "CP1252"},
    {"iso8859-1", "CP1252"},
    {"iso_8859-1", "CP1252"},
    {"latin1", "CP1252"},
    {"l1", "CP1252"},
    {"us-ascii", "CP1252"},
    {"ascii", "CP1252"},
    {"windows-1250", "CP1250"},
    {"cp1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"cp1251", "CP1251"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"iso-8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"windows-874", "CP874"},
    {"iso-8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"ibm866", "CP866"},
    {"cp866", "CP866"},
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
};

std::string_view trim(std::string_view s) { return ascii_trim(s, " \t\n\f\r"); }

// The charset parameter's value, lower case, without quotes.
std::optional<std::string> charset_of(std::string_view content_type) {
  // Each pass drops text up to and including the next ';' and looks at the parameter before the
  // following one. The first charset parameter wins.
  auto semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    content_type.remove_prefix(semi + 1);
    semi = content_type.find(';');
    std::string_view param = content_type.substr(0, semi);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(trim(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim(param.substr(eq + 1));
    // 'text/plain; Charset="UTF-16"' yields "utf-16", which the table maps to UTF-16LE.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = trim(value.substr(1, value.size() - 2));
    return ascii_lower(value);
  }
  return std::nullopt;
}

const Label* label_of(std::string_view content_type) {
  auto charset = charset_of(content_type);
  if (!charset) return nullptr;
  for (const Label& l : kLabels)
    if (l.label == *charset) return &l;
  return nullptr;
}

// Writes out what the converter holds back and resets it: windows-1255 and windows-1258 keep
// the last character until then, in case a combining mark follows.
void flush(iconv_t cd, std::string& out) {
  char buffer[64];
  char* dst = buffer;
  std::size_t dst_left = sizeof buffer;
  // A null input makes iconv write out the output it holds back and return to its initial state.
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, dst - buffer);
}

// iconv to UTF-8, each malformed unit becoming U+FFFD.
std::string convert(std::string_view bytes, const Label& from) {
  iconv_t cd = iconv_open("UTF-8", from.iconv_name);
  // An encoding this iconv cannot open is decoded as lossy UTF-8 instead.
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::lossy(bytes);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // errno is saved before the append, which may change it.
    int error = errno;
    out.append(buffer, dst - buffer);
    // Success means every input byte was used. E2BIG means only that the buffer filled, so the
    // loop empties it and goes on.
    if (rc != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    // Held-back text is written before the replacement, so the output keeps its order.
    flush(cd, out);
    out.append(kReplacement);
    // EINVAL is an incomplete sequence at the end. UTF-16LE bytes 'A', 0, 'X' give "A", then one
    // U+FFFD, then stop.
    if (error == EINVAL) break;  // cut short at the end
    // For EILSEQ, one unit is skipped, never more than remains: 2 bytes for UTF-16, 1 otherwise.
    std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(from.unit), in_left);
    in += skip;
    in_left -= skip;
  }
  flush(cd, out);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string decode_reply_text(std::string_view body, std::string_view content_type) {
  // These are static, so the pointer taken below stays valid, as the table rows' pointers do.
  static const Label kUtf8{"utf-8", nullptr};
  static const Label kUtf16le{"utf-16le", "UTF-16LE", 2};
  static const Label kUtf16be{"utf-16be", "UTF-16BE", 2};
  const Label* label = nullptr;
  // A byte order mark outranks the Content-Type and is removed before decoding.
  if (body.starts_with("\xEF\xBB\xBF")) {
    label = &kUtf8;
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    label = &kUtf16le;
    body.remove_prefix(2);
  } else if (body.starts_with("\xFE\xFF")) {
    label = &kUtf16be;
    body.remove_prefix(2);
  } else {
    label = label_of(content_type);
  }
  // A UTF-8 label and an unknown or missing charset both end here, decoded lossily.
  if (!label || !label->iconv_name) return utf8::lossy(body);
  return convert(body, *label);
}

}  // namespace brenk::signin
