// The path commands and the rules for the base folders behind them.
#include "host/core/path_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "support/core_groups_fixture.h"

namespace brenk::host {
namespace {

using test::host_calls::CoreGroups;
using test::host_calls::error_text;
using test::host_calls::value;

// Each command is called as "plugin:path|<name>" and its JSON result compared. For example,
// normalize folds "/a//b/./c/../d/" to "/a/b/d/" and keeps the trailing slash. It keeps leading
// ".." on a relative path, so "../a/../../b" gives "../../b", and it stops at the root, so
// "/../.." gives "/".
TEST_F(CoreGroups, PathQueries) {
  // join treats an absolute entry as a plain segment and drops empty ones, so "a","","/b","../c"
  // becomes "a/b/../c" and then "a/c". resolve restarts at each absolute entry: "/a/b" then
  // "../c/" gives "/a/c", with no trailing slash.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"normalize", R"({"path":"/a//b/./c/../d/"})", R"("/a/b/d/")"},
      {"normalize", R"({"path":"../a/../../b"})", R"("../../b")"},
      {"normalize", R"({"path":""})", R"(".")"},
      {"normalize", R"({"path":"/../.."})", R"("/")"},
      {"join", R"({"paths":["a","","/b","../c"]})", R"("a/c")"},
      {"join", R"({"paths":[]})", R"(".")"},
      {"resolve", R"({"paths":["/x","y","/a/b","../c/"]})", R"("/a/c")"},
      {"basename", R"({"path":"/tmp/report.pdf"})", R"("report.pdf")"},
      {"basename", R"({"path":"/tmp/report.pdf","ext":".pdf"})", R"("report")"},
      {"basename", R"({"path":"/tmp/dir/./"})", R"("dir")"},
      {"dirname", R"({"path":"/tmp/dir/file"})", R"("/tmp/dir")"},
      {"dirname", R"({"path":"file"})", R"(".")"},
      {"dirname", R"({"path":"/file"})", R"("/")"},
      {"extname", R"({"path":"archive.tar.gz"})", R"("gz")"},
      {"is_absolute", R"({"path":"/a"})", "true"},
      {"is_absolute", R"({"path":"a/b"})", "false"},
  };
  for (const auto& [command, args, expected] : cases) {
    EXPECT_EQ(value(app.call(std::string("plugin:path|") + command, Json::parse(args))),
              Json::parse(expected))
        << command << " " << args;
  }
  // Failures are compared by their error text. Bad arguments name the key and the full command,
  // and a file name that starts with a dot, as ".bashrc" does, counts as having no extension.
  const std::tuple<const char*, const char*, const char*> errors[] = {
      {"basename", R"({"path":"/"})", "the path has no file name: /"},
      {"basename", R"({"path":"a/.."})", "the path has no file name: a/.."},
      {"dirname", R"({"path":"/"})", "the path has no parent: /"},
      {"extname", R"({"path":"/home/u/.bashrc"})", "the path has no extension: /home/u/.bashrc"},
      {"join", R"({"paths":["a",1]})",
       "invalid args `paths` for command `plugin:path|join`: expected a list of texts"},
      {"normalize", R"({})",
       "invalid args `path` for command `plugin:path|normalize`: command plugin:path|normalize "
       "missing required key path"},
  };
  for (const auto& [command, args, expected] : errors) {
    EXPECT_EQ(error_text(app.call(std::string("plugin:path|") + command, Json::parse(args))),
              expected)
        << command;
  }
  // A relative resolve result is put under the process's current folder, so "x" becomes cwd +
  // "/x".
  auto cwd = std::filesystem::current_path().string();
  EXPECT_EQ(value(app.call("plugin:path|resolve", Json{{"paths", {"x"}}})), cwd + "/x");
}

TEST(BaseFolders, FollowTheXdgRules) {
  platform::FolderEnvironment f;
  f.home = "/home/ann";
  f.tmpdir = "/var/tmp";
  // The settings text expands $HOME. Download takes the "Fetched" folder given here, and a Desktop
  // set to $HOME alone is the home folder itself. Document has no entry, so it falls back to
  // Documents under home.
  f.user_dirs_settings = "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"$HOME\"\n";
  using B = paths::BaseDirectory;
  // The folders are decided again on every call, so each change made to f further down shows in
  // the lookups after it.
  auto at = [&](B dir) {
    paths::BaseFolders base{platform::decide_folders(f), "/opt/brenk", "app.brenk.desktop"};
    return paths::resolve_base(dir, base).value_or("<none>").string();
  };
  EXPECT_EQ(at(B::AppData), "/home/ann/.local/share/app.brenk.desktop");
  EXPECT_EQ(at(B::AppConfig), "/home/ann/.config/app.brenk.desktop");
  EXPECT_EQ(at(B::AppCache), "/home/ann/.cache/app.brenk.desktop");
  // AppLog is the AppData folder with "logs" appended.
  EXPECT_EQ(at(B::AppLog), "/home/ann/.local/share/app.brenk.desktop/logs");
  EXPECT_EQ(at(B::Download), "/home/ann/Fetched");
  EXPECT_EQ(at(B::Desktop), "/home/ann");
  EXPECT_EQ(at(B::Document), "/home/ann/Documents");
  EXPECT_EQ(at(B::Temp), "/var/tmp");
  EXPECT_EQ(at(B::Resource), "/opt/brenk");
  EXPECT_EQ(at(B::Font), "/home/ann/.local/share/fonts");
  EXPECT_EQ(at(B::Runtime), "<none>");
  f.xdg_data_home = "/data";
  // A relative XDG config home is ignored, so AppConfig stays at the default under home.
  f.xdg_config_home = "relative/ignored";
  f.xdg_runtime_dir = "/run/user/1000";
  EXPECT_EQ(at(B::AppData), "/data/app.brenk.desktop");
  EXPECT_EQ(at(B::AppConfig), "/home/ann/.config/app.brenk.desktop");
  EXPECT_EQ(at(B::Runtime), "/run/user/1000");
  // Without a home, the folders built from home resolve to nothing. AppData still comes from the
  // absolute xdg_data_home.
  f.home.reset();
  EXPECT_EQ(at(B::Home), "<none>");
  EXPECT_EQ(at(B::Document), "<none>");
  EXPECT_EQ(at(B::AppData), "/data/app.brenk.desktop");
}

TEST_F(CoreGroups, ResolveDirectory) {
  // The base folder can be given by number or by name; the next check shows that 12 and "Temp"
  // resolve to the same folder.
  auto temp =
      value(app.call("plugin:path|resolve_directory", Json{{"directory", 12}})).get<std::string>();
  EXPECT_TRUE(paths::is_absolute(temp)) << temp;
  EXPECT_EQ(value(app.call("plugin:path|resolve_directory",
                           Json{{"directory", "Temp"}, {"path", "a/./b"}})),
            temp + "/a/b");
  // A path that climbs out with ".." or is absolute is refused. An unknown number or name is
  // quoted in the error in its JSON form.
  const std::pair<Json, const char*> refused[] = {
      {Json{{"directory", 12}, {"path", "../etc"}}, "the path must stay inside the folder: ../etc"},
      {Json{{"directory", 12}, {"path", "/etc"}}, "the path must stay inside the folder: /etc"},
      {Json{{"directory", 99}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: unknown base "
       "directory 99"},
      {Json{{"directory", "Nowhere"}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: unknown base "
       "directory \"Nowhere\""},
  };
  for (const auto& [args, text] : refused) {
    EXPECT_EQ(error_text(app.call("plugin:path|resolve_directory", args)), text) << args.dump();
  }
}

}  // namespace
}  // namespace brenk::host
