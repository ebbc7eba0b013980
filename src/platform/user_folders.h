// Where the user's folders lie, decided in one place from the environment's values: the page's
// base folders, the saving folders, the updater's cache and the program's own data all ask here.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace brenk::platform {

// The values the folders are decided from, each as the environment gives it (none when unset).
struct FolderEnvironment {
  std::optional<std::string> home;    // HOME
  std::optional<std::string> tmpdir;  // TMPDIR
  std::optional<std::string> xdg_data_home, xdg_config_home, xdg_cache_home, xdg_bin_home,
      xdg_runtime_dir;
  std::string user_dirs_settings;     // the text of user-dirs.dirs, empty when absent
  std::filesystem::path system_temp;  // the system's temporary folder, empty when it names none

  // This process's environment.
  static FolderEnvironment current();
};

// The folders of one environment; none where it cannot be known. Nothing is created.
struct UserFolders {
  // HOME when it is valid text and absolute.
  std::optional<std::filesystem::path> home;
  // TMPDIR when set and not empty, else the system's, else "/tmp".
  std::filesystem::path temp = "/tmp";
  // The XDG base folders: the variable when it is absolute text, else the usual place in the home.
  std::optional<std::filesystem::path> data, config, cache, bin;
  // XDG_RUNTIME_DIR when absolute text; it has no fallback.
  std::optional<std::filesystem::path> runtime;
  // The folders of the user-dirs settings, as they name them (the home itself included), else
  // their usual English names in the home.
  std::optional<std::filesystem::path> desktop, documents, download, music, pictures, public_share,
      templates, videos;
  // Where saved documents go: the settings' download folder, except that one set to the home
  // itself means it is turned off and "Downloads" in the home is taken.
  std::optional<std::filesystem::path> downloads;
};

UserFolders decide_folders(const FolderEnvironment& env);

// The home under which the program keeps its own files.
struct HomeFolder {
  std::filesystem::path path;
  // The last resort under /tmp, where anyone may have made the folder first: usable only as
  // the user's own folder with mode 0700.
  bool temporary = false;
};

// HOME (`home`, none when unset) when it is valid text; else the account's home from the
// password database (`account_home`) when valid text; else "/tmp/<identifier>-<uid>".
HomeFolder choose_home(const std::optional<std::string>& home,
                       const std::optional<std::string>& account_home,
                       const std::string& identifier, uid_t uid);

// The same for this process and user. The password database may sit behind the network: it is
// asked only when HOME cannot serve.
HomeFolder program_home(const std::string& identifier);

// XDG_DATA_HOME (`xdg_data_home`, the environment's value) when absolute text, else
// ".local/share" in `home`.
std::filesystem::path data_home(const std::optional<std::string>& xdg_data_home,
                                const std::filesystem::path& home);

// The data and cache homes of the program's own files for this process: XDG_DATA_HOME and
// XDG_CACHE_HOME when absolute text, else their usual places in the program's home.
struct ProgramFolders {
  HomeFolder home;
  std::filesystem::path data, cache;
};
ProgramFolders program_folders(const std::string& identifier);

}  // namespace brenk::platform
