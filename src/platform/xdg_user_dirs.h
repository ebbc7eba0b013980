// The user's folders as the XDG base-directory rules and the user-dirs settings name them: plain
// rules on text and paths, shared by every part that decides a user folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenk::platform {

// An XDG base folder: `value` (the variable, e.g. XDG_DATA_HOME) when it is an absolute path and
// valid text, the rules ignoring relative ones; else `fallback` under the home folder; none
// without a home.
std::optional<std::filesystem::path> xdg_base_dir(const std::optional<std::string>& value,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view fallback);

// The value of `key` (e.g. "XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs file: a quoted
// "$HOME/..." or absolute path, the last valid line winning. None when absent or malformed.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view settings, std::string_view key,
                                                  const std::filesystem::path& home);

// Where the settings file lives: $XDG_CONFIG_HOME/user-dirs.dirs when that is an absolute
// path, else <home>/.config/user-dirs.dirs.
std::filesystem::path xdg_user_dirs_file(const std::filesystem::path& home);

}  // namespace brenk::platform
