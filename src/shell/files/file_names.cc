/*
 * Each name is walked one UTF-8 code point at a time with the utf8 helpers, so a multi-byte
 * character is copied whole and never tested byte by byte.
 */
#include "shell/files/file_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/utf8.h"

namespace brenk::shell {

namespace {

bool is_replaced(char32_t c) { return c == '/' || c == ':' || c == '\\' || utf8::is_control(c); }

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    // The loop advances by len, the byte count that utf8::decode consumed. Example: "a/b:c"
    // becomes "a-b-c".
    auto [cp, len] = utf8::decode(name);
    if (is_replaced(cp)) {
      out.push_back('-');
    } else {
      out.append(name.substr(0, len));
    }
    name.remove_prefix(len);
  }
  return out;
}

bool blank_name(std::string_view name) {
  while (!name.empty()) {
    auto [cp, len] = utf8::decode(name);
    if (!utf8::is_white_space(cp)) return false;
    name.remove_prefix(len);
  }
  return true;
}

NameParts split_name(std::string_view name) {
  if (name == "." || name == "..") return {};
  // Example: "archive.tar.gz" gives stem "archive.tar" and extension "gz". In ".bashrc" the dot
  // sits at 0, so the whole name is the stem.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

bool opens_directly(std::string_view extension) {
  static constexpr std::array<std::string_view, 19> kOpenDirectly{
      "pdf", "csv",  "xlsx", "xls",  "docx", "doc", "pptx", "txt",  "rtf", "png",
      "jpg", "jpeg", "gif",  "webp", "heic", "ics", "vcf",  "json", "zip"};
  std::string lower(extension);
  // Only ASCII letters are lowered, so the match does not depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(kOpenDirectly.begin(), kOpenDirectly.end(), lower) != kOpenDirectly.end();
}

}  // namespace brenk::shell
