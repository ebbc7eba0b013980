#include "config/web_root.h"

#include <cstdlib>

namespace brenk::config {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid text.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += len;
  }
  return true;
}

std::filesystem::path web_bundle_root(FolderRule rule, const std::string& identifier,
                                      const std::optional<std::string>& home,
                                      const std::optional<std::string>& xdg_data_home) {
  std::filesystem::path base =
      (home && is_valid_utf8(*home)) ? std::filesystem::path(*home) : std::filesystem::path("/tmp");
  std::filesystem::path data;
  if (rule == FolderRule::MacOS) {
    data = base / "Library" / "Application Support";
  } else if (xdg_data_home && !xdg_data_home->empty() && is_valid_utf8(*xdg_data_home) &&
             (*xdg_data_home)[0] == '/') {
    // The XDG rules ignore a relative data folder.
    data = *xdg_data_home;
  } else {
    data = base / ".local" / "share";
  }
  return data / identifier / "web";
}

namespace {
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}
}  // namespace

std::filesystem::path web_bundle_root(const std::string& identifier) {
#ifdef __APPLE__
  return web_bundle_root(FolderRule::MacOS, identifier, env("HOME"), std::nullopt);
#else
  return web_bundle_root(FolderRule::Linux, identifier, env("HOME"), env("XDG_DATA_HOME"));
#endif
}

}  // namespace brenk::config
