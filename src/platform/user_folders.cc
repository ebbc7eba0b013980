/*
 * Decides the user's folders from a snapshot of the environment. FolderEnvironment::current reads
 * the variables, the user-dirs settings file and the system's temporary folder once, and
 * decide_folders turns that snapshot into paths without reading the environment again, so any
 * values can be fed in. A separate path, program_home and program_folders, picks the program's own
 * home, falling back to the password database and then to a folder under /tmp.
 */
#include "platform/user_folders.h"

#include <unistd.h>

#include <string_view>
#include <system_error>

#include "common/env.h"
#include "common/folder_trust.h"
#include "common/read_file.h"
#include "common/utf8.h"
#include "platform/xdg_user_dirs.h"

namespace brenk::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDataHome = ".local/share", kCacheHome = ".cache";

std::optional<fs::path> home_of(const FolderEnvironment& env) {
  const auto& value = env.home;
  // HOME counts only when set, non-empty, absolute and valid UTF-8; a relative HOME gives none,
  // and every folder built on the home is then none too.
  if (!value || value->empty() || value->front() != '/' || !utf8::valid(*value))
    return std::nullopt;
  return fs::path(*value);
}

// A folder of the user-dirs settings, else its usual English name in the home.
std::optional<fs::path> user_dir(const FolderEnvironment& env, const std::optional<fs::path>& home,
                                 const char* key, const char* fallback) {
  if (!home) return std::nullopt;
  if (auto configured = xdg_user_dir(env.user_dirs_settings, key, *home)) return configured;
  return *home / fallback;
}

}  // namespace

FolderEnvironment FolderEnvironment::current() {
  FolderEnvironment env;
  env.home = env::value("HOME");
  env.tmpdir = env::value("TMPDIR");
  env.xdg_data_home = env::value("XDG_DATA_HOME");
  env.xdg_config_home = env::value("XDG_CONFIG_HOME");
  env.xdg_cache_home = env::value("XDG_CACHE_HOME");
  env.xdg_bin_home = env::value("XDG_BIN_HOME");
  env.xdg_runtime_dir = env::value("XDG_RUNTIME_DIR");
  // The settings file is read only with a usable home, since its fallback place lies in the home;
  // a missing or unreadable file leaves the text empty, so each user folder falls back to its
  // English name.
  if (auto home = home_of(env))
    env.user_dirs_settings = read_file(xdg_user_dirs_file(*home)).value_or("");
  std::error_code ec;
  // The error_code form keeps a failure from throwing; system_temp then stays empty and
  // decide_folders keeps the "/tmp" default.
  auto system = fs::temp_directory_path(ec);
  if (!ec) env.system_temp = system;
  return env;
}

UserFolders decide_folders(const FolderEnvironment& env) {
  UserFolders f;
  f.home = home_of(env);
  if (env.tmpdir && !env.tmpdir->empty()) {
    f.temp = *env.tmpdir;
  } else if (!env.system_temp.empty()) {
    f.temp = env.system_temp;
  }
  f.data = xdg_base_dir(env.xdg_data_home, f.home, kDataHome);
  f.config = xdg_base_dir(env.xdg_config_home, f.home, ".config");
  f.cache = xdg_base_dir(env.xdg_cache_home, f.home, kCacheHome);
  f.bin = xdg_base_dir(env.xdg_bin_home, f.home, ".local/bin");
  // No home is passed for the runtime folder, so xdg_base_dir returns none unless XDG_RUNTIME_DIR
  // itself is absolute valid text.
  f.runtime = xdg_base_dir(env.xdg_runtime_dir, std::nullopt, "");
  f.desktop = user_dir(env, f.home, "XDG_DESKTOP_DIR", "Desktop");
  f.documents = user_dir(env, f.home, "XDG_DOCUMENTS_DIR", "Documents");
  f.download = user_dir(env, f.home, "XDG_DOWNLOAD_DIR", "Downloads");
  f.music = user_dir(env, f.home, "XDG_MUSIC_DIR", "Music");
  f.pictures = user_dir(env, f.home, "XDG_PICTURES_DIR", "Pictures");
  f.public_share = user_dir(env, f.home, "XDG_PUBLICSHARE_DIR", "Public");
  f.templates = user_dir(env, f.home, "XDG_TEMPLATES_DIR", "Templates");
  f.videos = user_dir(env, f.home, "XDG_VIDEOS_DIR", "Videos");
  f.downloads = f.download;
  // f.download always holds a path when f.home does, since user_dir then always returns one.
  // Comparing normal forms also catches spellings like "/home/u/../u"; XDG_DOWNLOAD_DIR="$HOME"
  // with home /home/u gives downloads /home/u/Downloads.
  if (f.home && f.download->lexically_normal() == f.home->lexically_normal())
    f.downloads = *f.home / "Downloads";
  return f;
}

HomeFolder choose_home(const std::optional<std::string>& home,
                       const std::optional<std::string>& account_home,
                       const std::string& identifier, uid_t uid) {
  // Unlike home_of, a relative HOME still counts here as long as it is valid UTF-8.
  if (home && utf8::valid(*home)) return {*home, false};
  if (account_home && utf8::valid(*account_home)) return {*account_home, false};
  // For identifier "brenk" and uid 1000 this is /tmp/brenk-1000, marked temporary.
  return {fs::path("/tmp") / (identifier + "-" + std::to_string(uid)), true};
}

HomeFolder program_home(const std::string& identifier) {
  uid_t uid = ::getuid();
  auto home = env::value("HOME");
  // The password database is asked only when HOME is unset or not valid text, so a usable HOME
  // never waits on that lookup.
  auto account = home && utf8::valid(*home) ? std::nullopt : account_home(uid);
  return choose_home(home, account, identifier, uid);
}

fs::path data_home(const std::optional<std::string>& xdg_data_home, const fs::path& home) {
  // The dereference always finds a value: with a home passed, xdg_base_dir never returns none.
  return *xdg_base_dir(xdg_data_home, home, kDataHome);
}

ProgramFolders program_folders(const std::string& identifier) {
  ProgramFolders f;
  f.home = program_home(identifier);
  f.data = data_home(env::value("XDG_DATA_HOME"), f.home.path);
  f.cache = *xdg_base_dir(env::value("XDG_CACHE_HOME"), f.home.path, kCacheHome);
  return f;
}

}  // namespace brenk::platform
