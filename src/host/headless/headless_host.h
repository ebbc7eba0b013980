// The host without a window, for tests: the same file serving, call routing and events as the
// real window, a fake web view that records what is done to it, and a main-thread queue that
// answers from worker threads are marshalled through, as in the GTK backend.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "host/host_core.h"
#include "host/main_queue.h"

namespace brenk::host::headless {

class FakeWebView final : public WebView {
 public:
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  std::optional<std::string> url() const override;
  void reload() override;
  void evaluate_script(const std::string& script) override;
  void print() override { ++prints; }
  bool set_zoom(double level) override;
  std::optional<std::pair<PhysicalPoint, PhysicalSize>> bounds() const override;
  bool toggle_devtools() override {
    ++devtools_toggles;
    return true;
  }

  void set_url(std::optional<std::string> url);
  std::vector<std::string> scripts() const;

  std::atomic<int> reloads{0};
  std::atomic<int> prints{0};
  std::atomic<double> zoom{1.0};
  std::atomic<int> devtools_toggles{0};
  std::function<void()> on_reload;  // set by the host: the page's listeners go with the page

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> url_ = std::string(kOwnOrigin) + "/index.html";
  std::vector<std::string> scripts_;
};

struct EmittedEvent {
  std::string event;
  Json payload;
};

class HeadlessApp final : public App {
 public:
  // The thread that creates the application is its main thread. Builds the menu at once, as the
  // real window does before its loop starts.
  HeadlessApp(HostBuilder builder, const config::BuiltInConfig& config,
              std::shared_ptr<const config::AssetProvider> assets);
  ~HeadlessApp() override;

  // App
  void emit(const std::string& event, const Json& payload) override;
  std::shared_ptr<WebView> webview(const std::string& label) override;
  void run_on_main(std::function<void()> fn) override { queue_.post(std::move(fn)); }
  bool window_focused(const std::string& label) override { return label == "main" && focused; }
  void exit(int code) override;
  std::optional<std::string> restart() override;
  const config::BuiltInConfig& config() const override { return core_.config(); }
  // One window "main" on one 1920 by 1080 screen, with fixed plausible values.
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::optional<WindowInfo> window_info(const std::string& label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<PhysicalPoint> cursor_position() override { return PhysicalPoint{640, 400}; }
  bool toggle_maximize(const std::string& label) override;
  std::optional<WindowGeometry> window_geometry(const std::string& label) override;
  bool apply_window_geometry(const std::string& label, const WindowGeometry& geometry) override;

  // The event loop has started: calls the set-up step once.
  void start();
  // A page call from the main window's page with the run's invoke key (or `key`); runs the
  // main-thread queue until the one answer arrives. Throws after `timeout` without one.
  Answer call(const std::string& name, std::variant<Json, Bytes> body = Json::object(),
              Headers headers = {}, Origin origin = Origin::Local,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));
  Answer call_with_key(const std::string& key, const std::string& name,
                       std::variant<Json, Bytes> body, Headers headers = {},
                       Origin origin = Origin::Local,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // A request of the web view for a page file.
  AssetResult fetch(std::string_view url) const { return core_.serve(url); }
  // The web content process ended.
  void crash_web_content();
  void menu_event(const std::string& id);
  const Menu& menu() const { return menu_; }

  // Runs queued main-thread work until `done` holds or `timeout` passes; returns `done()`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  std::size_t pump() { return queue_.run_pending(); }
  // The event loop: runs until `exit`; returns its code.
  int run_loop();

  std::vector<EmittedEvent> emitted() const;
  FakeWebView& fake_webview() { return *webview_; }
  HostCore& core() { return core_; }
  std::optional<int> exit_code() const;

  std::atomic<bool> focused{true};
  std::atomic<int> restarts{0};
  // What restart answers instead of restarting; none restarts.
  std::optional<std::string> restart_refusal;

 private:
  HostCore core_;
  MainQueue queue_;
  std::shared_ptr<FakeWebView> webview_ = std::make_shared<FakeWebView>();
  Menu menu_;
  bool started_ = false;
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> emitted_;
  std::optional<int> exit_code_;
  WindowGeometry geometry_{1400, 900, 100, 80, false, true, true, false};
};

// A Backend for start-up tests: builds a HeadlessApp, starts it, runs `script` on the main
// thread and then the loop until something calls exit.
class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(std::function<void(HeadlessApp&)> script = {})
      : script_(std::move(script)) {}
  int run(HostBuilder builder, const config::BuiltInConfig& config,
          std::shared_ptr<const config::AssetProvider> assets) override;

 private:
  std::function<void(HeadlessApp&)> script_;
};

}  // namespace brenk::host::headless
