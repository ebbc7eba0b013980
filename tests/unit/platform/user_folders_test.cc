/*
 * Tests decide_folders, which turns a FolderEnvironment of raw variable values and user-dirs text
 * into UserFolders. The first test is a table. Each row sets the home, optionally one variable
 * through a pointer to member, and the settings text, then reads one folder through another
 * pointer to member. The second test covers the order in which the temporary folder is chosen.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <tuple>

namespace brenk::platform {
namespace {

namespace fs = std::filesystem;
using Variable = std::optional<std::string> FolderEnvironment::*;
using Folder = std::optional<fs::path> UserFolders::*;

// Because variable and folder are pointers to members, one table can cover every variable and
// every folder.
struct FolderCase {
  // The name labels the row in failure output through SCOPED_TRACE.
  const char* name;
  std::optional<std::string> home;
  Variable variable;  // set to `value` when not null
  std::optional<std::string> value;
  const char* settings;  // the user-dirs text
  Folder folder;
  const char* expected;  // null: none
};

TEST(UserFolders, DecidedFromTheEnvironmentsValues) {
  using E = FolderEnvironment;
  using U = UserFolders;
  const std::string ann = "/home/ann";
  const auto none = std::nullopt;
  const FolderCase cases[] = {
      {"home", ann, nullptr, none, "", &U::home, "/home/ann"},
      {"no home", none, nullptr, none, "", &U::home, nullptr},
      {"empty home", "", nullptr, none, "", &U::home, nullptr},
      {"relative home", "home/ann", nullptr, none, "", &U::home, nullptr},
      {"home not text", "/home/\xff", nullptr, none, "", &U::home, nullptr},
      {"cache in the home", ann, nullptr, none, "", &U::cache, "/home/ann/.cache"},
      {"cache named", ann, &E::xdg_cache_home, "/srv/c", "", &U::cache, "/srv/c"},
      {"cache named, no home", none, &E::xdg_cache_home, "/srv/c", "", &U::cache, "/srv/c"},
      {"cache without a home", none, nullptr, none, "", &U::cache, nullptr},
      {"cache named relative", ann, &E::xdg_cache_home, "c", "", &U::cache, "/home/ann/.cache"},
      {"cache named empty", ann, &E::xdg_cache_home, "", "", &U::cache, "/home/ann/.cache"},
      {"cache not text", ann, &E::xdg_cache_home, "/c/\xff", "", &U::cache, "/home/ann/.cache"},
      {"data not text", ann, &E::xdg_data_home, "/d/\xff", "", &U::data, "/home/ann/.local/share"},
      {"config named", ann, &E::xdg_config_home, "/etc/ann", "", &U::config, "/etc/ann"},
      {"bin", ann, nullptr, none, "", &U::bin, "/home/ann/.local/bin"},
      {"runtime", ann, &E::xdg_runtime_dir, "/run/user/1", "", &U::runtime, "/run/user/1"},
      {"runtime unset", ann, nullptr, none, "", &U::runtime, nullptr},
      {"runtime relative", ann, &E::xdg_runtime_dir, "run", "", &U::runtime, nullptr},
      {"downloads", ann, nullptr, none, "", &U::downloads, "/home/ann/Downloads"},
      {"downloads named", ann, nullptr, none, "XDG_DOWNLOAD_DIR=\"$HOME/Got\"\n", &U::downloads,
       "/home/ann/Got"},
      {"downloads turned off", ann, nullptr, none, "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", &U::downloads,
       "/home/ann/Downloads"},
      {"download folder as named", ann, nullptr, none, "XDG_DOWNLOAD_DIR=\"$HOME/\"\n",
       &U::download, "/home/ann"},
      {"downloads without a home", none, nullptr, none, "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n",
       &U::downloads, nullptr},
      {"pictures named", ann, nullptr, none, "XDG_PICTURES_DIR=\"/srv/pics\"\n", &U::pictures,
       "/srv/pics"},
      {"videos", ann, nullptr, none, "", &U::videos, "/home/ann/Videos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderEnvironment env;
    env.home = c.home;
    // A null variable leaves every variable unset.
    if (c.variable) env.*c.variable = c.value;
    env.user_dirs_settings = c.settings;
    auto found = decide_folders(env).*c.folder;
    if (c.expected) {
      EXPECT_EQ(found, fs::path(c.expected));
    } else {
      // Rows with a null expected value require the folder to be absent, not empty.
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

TEST(UserFolders, TemporaryFolder) {
  const std::tuple<std::optional<std::string>, const char*, const char*> cases[] = {
      {"/var/t", "/sys/t", "/var/t"},
      {"", "/sys/t", "/sys/t"},
      {std::nullopt, "/sys/t", "/sys/t"},
      {std::nullopt, "", "/tmp"},
  };
  for (const auto& [tmpdir, system, expected] : cases) {
    FolderEnvironment env;
    env.tmpdir = tmpdir;
    env.system_temp = system;
    EXPECT_EQ(decide_folders(env).temp, fs::path(expected)) << expected;
  }
}

}  // namespace
}  // namespace brenk::platform
