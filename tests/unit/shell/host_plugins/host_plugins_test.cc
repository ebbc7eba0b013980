// The application's host plugins (opener, process, window state) as the page reaches
// them: through the real access rules, answered by the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
#include "platform/headless/headless_desktop.h"
#include "shell/host_plugins/window_state_file.h"
#include "shell/plugins.h"
#include "support/temp_dir.h"

namespace brenk::shell {
namespace {

using host::Answer;
using host::ErrorAnswer;
using host::Json;
using host::headless::HeadlessApp;

// Answers that are not errors give a placeholder, so a comparison with the expected text fails
// with readable output.
std::string error_text(const Answer& a) {
  if (!std::holds_alternative<ErrorAnswer>(a)) return "<not an error>";
  return std::get<ErrorAnswer>(a).value.get<std::string>();
}

// An error answer adds a test failure and, like any answer that is not JSON, yields null, so
// comparing with nullptr alone does not prove success.
Json value(const Answer& a) {
  if (auto* e = std::get_if<ErrorAnswer>(&a)) ADD_FAILURE() << "error: " << e->value.dump();
  if (auto* j = std::get_if<Json>(&a)) return *j;
  return nullptr;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The earlier value is kept only if the variable was set; the destructor restores it, or unsets
  // the variable if there was none. name_ keeps the pointer, so the name must outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class HostPlugins : public ::testing::Test {
 protected:
  HostPlugins() : config(config::make_built_in_config()) {}
  void SetUp() override {
    saved = platform::current();
    // Only the desktop part is installed; TearDown reinstalls the platform saved here.
    platform::install({desktop, nullptr, nullptr});
  }
  void TearDown() override { platform::install(saved); }

  std::unique_ptr<HeadlessApp> make_app() {
    // The builder carries make_plugins(), so each call goes through the same access rules the
    // application uses.
    host::HostBuilder b{"01234567890123456789", {}, make_plugins()};
    return std::make_unique<HeadlessApp>(std::move(b), config, nullptr);
  }

  config::BuiltInConfig config;
  std::shared_ptr<platform::HeadlessDesktop> desktop =
      std::make_shared<platform::HeadlessDesktop>();
  platform::Platform saved;
  test::TempDir dir;
  // Declared after dir so that dir already exists; XDG_DATA_HOME points into it, and the
  // window-state file lands under dir/identifier.
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
};

TEST_F(HostPlugins, OpenUrlWithinTheScopeGoesToTheDesktop) {
  auto app = make_app();
  // https, http, mailto and tel URLs all reach the desktop, in call order.
  for (const char* url : {"https://brenk.app/help", "http://example.com/a?b=c",
                          "mailto:crew@example.com", "tel:+4912345"}) {
    EXPECT_EQ(value(app->call("plugin:opener|open_url", Json{{"url", url}})), nullptr) << url;
  }
  EXPECT_EQ(desktop->opened(),
            (std::vector<std::string>{"https://brenk.app/help", "http://example.com/a?b=c",
                                      "mailto:crew@example.com", "tel:+4912345"}));
}

TEST_F(HostPlugins, OpenUrlRefusals) {
  auto app = make_app();
  // Refused: file, javascript, ftp, the app's own scheme, an uppercase "HTTPS", and a string that
  // looks like a command-line option. The error repeats the URL.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                          "brenk://localhost/", "HTTPS://example.com", "--help"}) {
    EXPECT_EQ(error_text(app->call("plugin:opener|open_url", Json{{"url", url}})),
              std::string("Not allowed to open url ") + url);
  }
  // Choosing a program with "with" is refused even for an allowed URL.
  EXPECT_EQ(error_text(app->call("plugin:opener|open_url",
                                 Json{{"url", "https://a.example"}, {"with", "sh"}})),
            "invalid args `with` for command `plugin:opener|open_url`: choosing the program is not "
            "allowed");
  // open_path is not in the access list, so nothing reaches the desktop.
  EXPECT_EQ(error_text(app->call("plugin:opener|open_path", Json{{"path", "/tmp"}})),
            "Command plugin:opener|open_path not allowed by ACL");
  EXPECT_TRUE(desktop->opened().empty());
}

TEST_F(HostPlugins, RevealItemInDir) {
  auto app = make_app();
  test::write_file(dir.path() / "a.pdf", "x");
  EXPECT_EQ(value(app->call("plugin:opener|reveal_item_in_dir",
                            Json{{"path", (dir.path() / "a.pdf").string()}})),
            nullptr);
  // The "paths" array form is checked too. The relative "a.pdf" is reported missing even though
  // a.pdf exists in the temp dir, and only the first call reaches the desktop.
  EXPECT_EQ(error_text(app->call("plugin:opener|reveal_item_in_dir",
                                 Json{{"paths", {(dir.path() / "b").string()}}})),
            "the path does not exist: " + (dir.path() / "b").string());
  EXPECT_EQ(error_text(app->call("plugin:opener|reveal_item_in_dir", Json{{"path", "a.pdf"}})),
            "the path does not exist: a.pdf");
  EXPECT_EQ(desktop->revealed(), (std::vector<std::filesystem::path>{dir.path() / "a.pdf"}));
}

TEST_F(HostPlugins, ProcessRestartButNoExit) {
  auto app = make_app();
  // The call answers null at once, but the restart is counted only after pump runs the queued
  // work.
  EXPECT_EQ(value(app->call("plugin:process|restart")), nullptr);
  app->pump();
  EXPECT_EQ(app->restarts.load(), 1);
  EXPECT_EQ(error_text(app->call("plugin:process|exit", Json{{"code", 0}})),
            "Command plugin:process|exit not allowed by ACL");
  EXPECT_FALSE(app->exit_code());
}

TEST_F(HostPlugins, ARefusedRestartTellsTheCaller) {
  auto app = make_app();
  // With restart_refusal set, the caller gets that text and pumping performs no restart.
  app->restart_refusal = "cannot restart: no such file";
  EXPECT_EQ(error_text(app->call("plugin:process|restart")), "cannot restart: no such file");
  app->pump();
  EXPECT_EQ(app->restarts.load(), 0);
}

TEST_F(HostPlugins, WindowStateIsSavedOnExitAndRestoredAtStart) {
  auto file = dir.path() / config.identifier / ".window-state.json";
  {
    auto app = make_app();
    app->start();
    EXPECT_EQ(value(app->call("plugin:window-state|filename")), ".window-state.json");
    // WindowGeometry fields are width, height, x, y, maximized, visible, decorated, fullscreen,
    // the order the JSON test below confirms.
    host::WindowGeometry moved{1000, 700, 300, 200, false, true, true, false};
    app->apply_window_geometry("main", moved);
    // exit followed by pump saves the state, and the scope ends the app before the file is read.
    app->exit(0);
    app->pump();
  }
  auto saved = load_window_states(file);
  ASSERT_EQ(saved.count("main"), 1u);
  EXPECT_EQ(saved["main"], (host::WindowGeometry{1000, 700, 300, 200, false, true, true, false}));
  {
    auto app = make_app();
    app->start();
    // A fresh app applies the saved geometry when it starts.
    EXPECT_EQ(app->window_geometry("main"), saved["main"]);
  }
}

TEST_F(HostPlugins, WindowStateCommands) {
  auto file = dir.path() / config.identifier / ".window-state.json";
  auto app = make_app();
  app->start();
  app->toggle_maximize("main");
  // Flags 4 saves only the maximized flag.
  EXPECT_EQ(value(app->call("plugin:window-state|save_window_state", Json{{"flags", 4}})), nullptr);
  auto saved = load_window_states(file)["main"];
  EXPECT_TRUE(saved.maximized);
  // Only the maximised flag came from the window's maximised size.
  EXPECT_EQ(saved.width, 1400u);

  // Rewrites the file, then restores with flags 1: the size becomes 1200, while x stays at 100 and
  // the window stays maximized.
  save_window_states(file, {{"main", {1200, 800, 40, 50, false, true, true, false}}});
  EXPECT_EQ(
      value(app->call("plugin:window-state|restore_state", Json{{"label", "main"}, {"flags", 1}})),
      nullptr);
  auto now = *app->window_geometry("main");
  EXPECT_EQ(now.width, 1200u);
  EXPECT_EQ(now.x, 100);  // position not asked for
  EXPECT_TRUE(now.maximized);
  // A label with no window is reported by name.
  EXPECT_EQ(error_text(app->call("plugin:window-state|restore_state", Json{{"label", "other"}})),
            "window not found: other");
}

TEST_F(HostPlugins, StartUpRestoreKeepsTheWindowShownAndOnScreen) {
  auto file = dir.path() / config.identifier / ".window-state.json";
  // Saved hidden and far off screen: at start-up the size is kept, but x returns to 100 and the
  // window is shown.
  save_window_states(file, {{"main", {1100, 750, 5000, 4000, false, false, true, false}}});
  auto app = make_app();
  app->start();
  auto now = *app->window_geometry("main");
  EXPECT_EQ(now.width, 1100u);
  EXPECT_EQ(now.x, 100);  // the screen at 5000,4000 is gone
  EXPECT_TRUE(now.visible);
}

TEST(WindowStateFile, DamagedFilesAndEntriesCountAsNothing) {
  test::TempDir dir;
  auto file = dir.path() / "s.json";
  // A missing file and malformed JSON both load as empty.
  EXPECT_TRUE(load_window_states(file).empty());
  test::write_file(file, "{not json");
  EXPECT_TRUE(load_window_states(file).empty());
  // Entries with a string width, an x of 1e300 or a fractional width are dropped; only "other" is
  // kept.
  test::write_file(file,
                   R"({"main":{"width":"wide"},"far":{"width":10,"height":20,"x":1e300,"y":3,)"
                   R"("maximized":false,"visible":true,"decorated":false,"fullscreen":true},)"
                   R"("half":{"width":10.5,"height":20,"x":1,"y":3,)"
                   R"("maximized":false,"visible":true,"decorated":false,"fullscreen":true},)"
                   R"("other":{"width":10,"height":20,"x":-5,"y":3,)"
                   R"("maximized":false,"visible":true,"decorated":false,"fullscreen":true}})");
  auto states = load_window_states(file);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states["other"], (host::WindowGeometry{10, 20, -5, 3, false, true, false, true}));
  // Saving and loading again gives the same map, and the file is written with two-space
  // indentation.
  ASSERT_TRUE(save_window_states(file, states));
  EXPECT_EQ(load_window_states(file), states);
  EXPECT_EQ(test::read_file(file).substr(0, 14), "{\n  \"other\": {");
}

TEST(WindowStateFile, MaximisedWindowKeepsItsOwnSize) {
  host::WindowGeometry saved{1000, 700, 10, 20, false, true, true, false};
  host::WindowGeometry now{1920, 1080, 0, 0, true, true, true, false};
  // The maximized flag comes from the current window, while size and position keep the saved
  // values, so the unmaximised size survives.
  auto out = merge_for_save(saved, now, kStateAll);
  EXPECT_EQ(out, (host::WindowGeometry{1000, 700, 10, 20, true, true, true, false}));
}

}  // namespace
}  // namespace brenk::shell
