/*
 * Parses the text of user-dirs.dirs line by line, reading each KEY="value" assignment with a small
 * shell-style unquoter and turning "$HOME"-based or absolute values into paths; other lines and
 * malformed values are skipped instead of failing the whole file. It also applies the XDG
 * base-directory fallback rule shared by every base folder, and finds the settings file through
 * that same rule.
 */
#include "platform/xdg_user_dirs.h"

#include "common/env.h"
#include "common/utf8.h"

namespace brenk::platform {

namespace {

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The shell-quoted value at the start of `s` ("..." with backslash escapes), or none.
std::optional<std::string> quoted_value(std::string_view s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out.push_back(c);
  }
  // No closing quote was found: the text "\"$HOME/Down" gives none.
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve(std::string_view value,
                                             const std::filesystem::path& home) {
  constexpr std::string_view kHome = "$HOME";
  if (value.substr(0, kHome.size()) == kHome) {
    std::string_view rest = value.substr(kHome.size());
    if (rest.empty()) return home;
    if (rest.front() != '/') return std::nullopt;  // "$HOMEX" is not the home folder
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest.empty() ? home : home / std::string(rest);
  }
  if (!value.empty() && value.front() == '/') return std::filesystem::path(std::string(value));
  return std::nullopt;  // relative paths are not allowed in this file
}

}  // namespace

std::optional<std::filesystem::path> xdg_user_dir(std::string_view settings, std::string_view key,
                                                  const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!settings.empty()) {
    std::size_t end = settings.find('\n');
    std::string_view line = trim_left(settings.substr(0, end));
    settings = end == std::string_view::npos ? std::string_view{} : settings.substr(end + 1);
    // Comment lines and other keys fail here; a longer key with the same start, such as
    // XDG_DOWNLOAD_DIRX=..., passes this test but fails the '=' test below.
    if (line.substr(0, key.size()) != key) continue;
    line = trim_left(line.substr(key.size()));
    if (line.empty() || line.front() != '=') continue;
    auto value = quoted_value(trim_left(line.substr(1)));
    if (!value) continue;
    // A later valid line overwrites an earlier one, while an invalid later line leaves the earlier
    // value in place.
    if (auto path = resolve(*value, home)) found = std::move(path);
  }
  return found;
}

std::optional<std::filesystem::path> xdg_base_dir(const std::optional<std::string>& value,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view fallback) {
  // A relative, empty or non-UTF-8 variable is ignored as if unset.
  if (value && !value->empty() && (*value)[0] == '/' && utf8::valid(*value))
    return std::filesystem::path(*value);
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::filesystem::path xdg_user_dirs_file(const std::filesystem::path& home) {
  // The dereference always finds a value because a home is always passed.
  return *xdg_base_dir(env::value("XDG_CONFIG_HOME"), home, ".config") / "user-dirs.dirs";
}

}  // namespace brenk::platform
