/*
 * Runs the whole start-up through run_until_exit on a headless backend, with HOME pointed at a
 * temporary folder. XDG_DATA_HOME is unset, so the web-bundle root resolves to
 * HOME/.local/share/<identifier>/web. Each test drives the app from the backend's callback and
 * ends it with app.exit, whose code run_until_exit returns. Both tests depend on no updater record
 * having been published yet in the process, because start-up publishes it at most once.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "config/built_in_config.h"
#include "host/app_slot.h"
#include "host/headless/headless_host.h"
#include "shell/run.h"
#include "support/temp_dir.h"
#include "support/trial_fixture.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::shell {
namespace {

using host::Json;

// A missing or non-file result becomes a marker text, so the page comparison fails with something
// readable.
std::string served_text(const host::AssetResult& result) {
  auto* file = std::get_if<host::AssetFile>(&result);
  return file ? std::string(file->bytes.begin(), file->bytes.end()) : "<missing>";
}

// Another user made the web-bundle root first, with a bundle and a state file naming it. The
// program says so once, serves its built-in page and writes nothing there.
TEST(StartUp, ServesTheBuiltInFilesWhenAnotherUserOwnsTheRoot) {
  // Changing a folder's owner to another user takes root privileges.
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's folder needs root";
  if (webota::updater_global()) GTEST_SKIP() << "a record was already published in this process";
  test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  // Unset so the data folder falls under the temporary HOME and not under a path from the
  // environment.
  unsetenv("XDG_DATA_HOME");
  auto config = config::make_built_in_config();
  auto root = home.path() / ".local/share" / config.identifier / "web";
  // The bundle is written through an UpdaterGlobal built just for this root, so no record is
  // published.
  test::make_test_bundle(webota::UpdaterGlobal(root, nullptr), test::kBundleC);
  const std::string state = R"({"current": ")" + test::kBundleC + R"("})";
  test::write_file(root / "state.json", state);
  struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The recursive iterator does not include `root` itself, which is why it gets its own chown
  // below. lchown changes links themselves rather than their targets.
  for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chown(root.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  std::string page;
  auto backend =
      std::make_unique<host::headless::HeadlessBackend>([&](host::headless::HeadlessApp& app) {
        // Fetched from inside the running app, before exit(0) ends run_until_exit.
        page = served_text(app.fetch("brenk://localhost/"));
        app.exit(0);
      });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_until_exit(std::move(backend)), 0);
  std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(
      said.find("not using the web-bundle folder: " + root.string() + " belongs to another user"),
      std::string::npos)
      << said;
  // The ownership notice is the only line written.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  auto built_in = config.assets->get("/index.html");
  ASSERT_TRUE(built_in);
  EXPECT_EQ(page, std::string(built_in->begin(), built_in->end()));
  // No updater record is published for a root the program refuses.
  EXPECT_EQ(webota::updater_global(), nullptr);
  EXPECT_EQ(test::read_file(root / "state.json"), state);
  // The state file is unchanged and no launch log is created there.
  EXPECT_FALSE(std::filesystem::exists(root / "log.jsonl"));
}

// Start-up publishes the process's one updater record, so this runs only where none exists yet
// (ctest runs each test in a process of its own).
TEST(StartUp, LogsTheLaunchFirstAndRecoversFromWebContentCrashes) {
  if (webota::updater_global()) GTEST_SKIP() << "a record was already published in this process";
  test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");

  int reloads = 0;
  host::App* handle = nullptr;
  auto backend =
      std::make_unique<host::headless::HeadlessBackend>([&](host::headless::HeadlessApp& app) {
        // Taken during the first set-up, so the handle can be compared after setup_app runs again.
        handle = host::published_app();
        setup_app(app);  // a second set-up keeps the first handle
        app.fake_webview().set_url("brenk://localhost/money");
        app.crash_web_content();
        // A crash with no URL is logged with an empty string, as the third log entry shows.
        app.fake_webview().set_url(std::nullopt);
        app.crash_web_content();
        reloads = app.fake_webview().reloads;
        app.exit(3);
      });
  EXPECT_EQ(run_until_exit(std::move(backend)), 3);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(host::published_app(), handle);
  // Each crash triggers one reload.
  EXPECT_EQ(reloads, 2);

  auto root = webota::updater_global()->root;
  EXPECT_EQ(root, home.path() / ".local/share" / config::make_built_in_config().identifier / "web");
  // At most 10 entries are read. Three are expected: the launch and one per crash.
  auto log = webota::read_log(root, 10);
  ASSERT_EQ(log.size(), 3u) << log.dump();
  EXPECT_EQ(log[0]["ev"], "launch");
  EXPECT_EQ(log[0]["d"],
            Json({{"pick", nullptr}, {"shell", config::build::kVersion}, {"trial", false}}));
  EXPECT_EQ(log[0]["active"], nullptr);
  EXPECT_EQ(log[1]["ev"], "web_engine_crashed");
  EXPECT_EQ(log[1]["d"], Json({{"url", "brenk://localhost/money"}}));
  EXPECT_EQ(log[2]["d"], Json({{"url", ""}}));
}

}  // namespace
}  // namespace brenk::shell
