/*
 * decode_reply_text turns a reply body into UTF-8. A byte order mark decides first and overrides
 * any charset. Next comes the charset parameter of the content type, whose name matches in any
 * case, may be quoted, may have spaces around `=` and may sit among other parameters. Without
 * either, the body is read as UTF-8. Unknown charsets fall back to UTF-8. Bytes invalid in the
 * chosen encoding, lone surrogates and a cut-off UTF-16 unit become the three-byte replacement
 * character.
 */
#include "signin/reply_text.h"

#include <gtest/gtest.h>

namespace brenk::signin {
namespace {

using namespace std::string_literals;

struct Case {
  std::string body;
  const char* content_type;
  std::string text;
};

TEST(ReplyText, ByteOrderMarkThenCharsetThenUtf8) {
  // Plain "utf-16" without a mark is read little-endian here, as the "{\0}\0" case shows. The
  // big-endian case needs an explicit UTF-16BE.
  const Case cases[] = {
      {"{\"a\":\"\xC3\xA9\"}", "application/json", "{\"a\":\"\xC3\xA9\"}"},
      {"\xEF\xBB\xBF{}", "application/json; charset=windows-1252", "{}"},
      {"\xFF\xFE{\0\xE9\0}\0"s, "application/json; charset=utf-8", "{\xC3\xA9}"},
      {"\xFE\xFF\0{\0\xE9\0}"s, "", "{\xC3\xA9}"},
      {"\0{\0}"s, "text/plain; charset=\"UTF-16BE\"", "{}"},
      {"{\0}\0"s, "text/plain;charset=utf-16", "{}"},
      {"caf\xE9", "application/json; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"\x80", "text/plain; format=flowed; Charset = windows-1252 ", "\xE2\x82\xAC"},
      {"\xC0", "text/plain; charset=koi8-r", "\xD1\x8E"},
      // These two hold the last character back until the converter is flushed.
      {R"({"id_token":"x"})", "application/json; charset=windows-1258", R"({"id_token":"x"})"},
      {"\xF9\xEC\xE5\xED", "text/plain; charset=windows-1255", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"\xE0\xD9\xE0", "text/plain; charset=windows-1255", "\xD7\x90\xEF\xBF\xBD\xD7\x90"},
      {"caf\xE9", "application/json; charset=no-such-encoding", "caf\xEF\xBF\xBD"},
      {"caf\xE9", "application/json", "caf\xEF\xBF\xBD"},
      // A lone surrogate and a cut-off unit in UTF-16.
      {"\xFF\xFE\x00\xD8"
       "a\0b\0"s,
       "",
       "\xEF\xBF\xBD"
       "ab"},
      {"\xFF\xFE"
       "a\0b"s,
       "", "a\xEF\xBF\xBD"},
  };
  // The content type is printed on failure, since many cases share bodies.
  for (const Case& c : cases)
    EXPECT_EQ(decode_reply_text(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
}  // namespace brenk::signin
