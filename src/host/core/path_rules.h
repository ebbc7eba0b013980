// The page's path operations on POSIX paths, in the manner of Node's "path" module (which the
// page's host client mirrors), and the base folders the page may name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_folders.h"

namespace brenk::host::paths {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// Right to left until an absolute path is formed, starting from `cwd`; normalized, no trailing "/".
std::string resolve(const std::vector<std::string>& parts, const std::string& cwd);
bool is_absolute(std::string_view path);
// The last component ("." and trailing "/" ignored), none for "/", "" or a path ending in "..".
// With `ext`, that suffix is removed when the name ends in it and is longer than it.
std::optional<std::string> basename(std::string_view path, std::string_view ext = {});
// The path without its last component ("." for a single relative one), none for "/" and "".
std::optional<std::string> dirname(std::string_view path);
// The text after the last "." of the file name, none when the name has no "." past its first
// character (".bashrc" has none).
std::optional<std::string> extname(std::string_view path);

// The page's base folders, by the numbers its host client sends (or their names).
enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};
std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number);
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);

// The folders the base folders are taken from.
struct BaseFolders {
  platform::UserFolders user;
  std::filesystem::path executable_dir;
  std::string identifier;

  // This process's, with the user's folders from the platform.
  static BaseFolders current(const std::string& identifier);
};

// The Linux folder of `dir` (not created); none when it cannot be known (no home, no runtime
// folder).
std::optional<std::filesystem::path> resolve_base(BaseDirectory dir, const BaseFolders& folders);

}  // namespace brenk::host::paths
