#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
#include "shell/run.h"
#include "support/temp_dir.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::shell {
namespace {

using host::Json;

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
        handle = app_handle();
        setup_app(app);  // a second set-up keeps the first handle
        app.fake_webview().set_url("brenk://localhost/money");
        app.crash_web_content();
        app.fake_webview().set_url(std::nullopt);
        app.crash_web_content();
        reloads = app.fake_webview().reloads;
        app.exit(3);
      });
  EXPECT_EQ(run_until_exit(std::move(backend)), 3);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(app_handle(), handle);
  EXPECT_EQ(reloads, 2);

  auto root = webota::updater_global()->root;
  EXPECT_EQ(root, home.path() / ".local/share" / config::make_built_in_config().identifier / "web");
  auto log = webota::read_log(root, 10);
  ASSERT_EQ(log.size(), 3u) << log.dump();
  EXPECT_EQ(log[0]["ev"], "launch");
  EXPECT_EQ(log[0]["d"], Json({{"pick", nullptr}, {"shell", "1.2.0"}, {"trial", false}}));
  EXPECT_EQ(log[0]["active"], nullptr);
  EXPECT_EQ(log[1]["ev"], "web_engine_crashed");
  EXPECT_EQ(log[1]["d"], Json({{"url", "brenk://localhost/money"}}));
  EXPECT_EQ(log[2]["d"], Json({{"url", ""}}));
}

}  // namespace
}  // namespace brenk::shell
