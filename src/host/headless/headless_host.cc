/*
 * An in-process host with no real window or web view: FakeWebView records the URL, scripts,
 * reloads and zoom it is given, and HeadlessApp drives the core, with its task queue serving as
 * the main thread. A call builds a CommandRequest whose responder posts the answer onto that
 * queue, and `call_with_key` pumps the queue until the answer lands or the timeout passes. Window
 * queries answer only for the label "main", from one stored geometry guarded by `mutex_`.
 * `run_loop` keeps running queued tasks until `exit` has set a code.
 */
#include "host/headless/headless_host.h"

#include <stdexcept>

namespace brenk::host::headless {

std::optional<std::string> FakeWebView::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void FakeWebView::set_url(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

// Counts the reload, then runs the hook the application installs, which has the core's events
// forget this view.
void FakeWebView::reload() {
  ++reloads;
  if (on_reload) on_reload();
}

void FakeWebView::evaluate_script(const std::string& script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(script);
}

bool FakeWebView::set_zoom(double level) {
  zoom = level;
  return true;
}

// Fixed bounds, whatever the stored geometry says.
std::optional<std::pair<PhysicalPoint, PhysicalSize>> FakeWebView::bounds() const {
  return std::pair{PhysicalPoint{0, 0}, PhysicalSize{1400, 900}};
}

std::vector<std::string> FakeWebView::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

// The core is attached before the reload hook and the menu are set up; the menu is built only when
// a handler is given.
HeadlessApp::HeadlessApp(HostBuilder builder, const config::BuiltInConfig& config,
                         std::shared_ptr<const config::AssetProvider> assets)
    : core_(std::move(builder), config, std::move(assets)) {
  core_.attach(*this);
  webview_->on_reload = [this] { core_.events().forget_webview(webview_->label()); };
  if (core_.handlers().build_menu) menu_ = core_.handlers().build_menu(*this);
}

HeadlessApp::~HeadlessApp() {
  // Answers still queued refer to this application.
  queue_.run_pending();
}

// Recorded under the lock, then forwarded to the core after the lock is released.
void HeadlessApp::emit(const std::string& event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    emitted_.push_back({event, payload});
  }
  core_.emit(event, payload);
}

std::shared_ptr<WebView> HeadlessApp::webview(const std::string& label) {
  return label == webview_->label() ? webview_ : nullptr;
}

// The core's before-exit work is queued rather than run here, and the first code given wins:
// exit(3) then exit(0) leaves 3.
void HeadlessApp::exit(int code) {
  queue_.post([this] { core_.before_exit(); });
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
}

// A set refusal is returned unchanged and nothing is counted; otherwise the restart is counted and
// before-exit work is queued, with no exit code set.
std::optional<std::string> HeadlessApp::restart() {
  if (restart_refusal) return restart_refusal;
  ++restarts;
  queue_.post([this] { core_.before_exit(); });
  return std::nullopt;
}

namespace {
// The outer frame is this much taller than the inner area and the inner position this much lower:
// geometry y 100, height 800 gives inner y 137 and outer height 837.
constexpr std::int64_t kTitleBar = 37;
}

// Only "main" exists; the title is fixed and fields not set here keep their defaults.
std::optional<WindowInfo> HeadlessApp::window_info(const std::string& label) {
  if (label != "main") return std::nullopt;
  std::lock_guard lock(mutex_);
  WindowInfo w;
  w.title = "BRENK";
  w.outer_position = {geometry_.x, geometry_.y};
  w.inner_position = {geometry_.x, geometry_.y + kTitleBar};
  w.inner_size = {geometry_.width, geometry_.height};
  w.outer_size = {geometry_.width, geometry_.height + kTitleBar};
  w.focused = focused;
  w.maximized = geometry_.maximized;
  w.visible = geometry_.visible;
  w.decorated = geometry_.decorated;
  w.fullscreen = geometry_.fullscreen;
  return w;
}

std::vector<MonitorInfo> HeadlessApp::monitors() {
  MonitorInfo m;
  m.name = "Virtual-1";
  m.size = {1920, 1080};
  m.work_position = {0, 28};
  m.work_size = {1920, 1052};
  return {m};
}

bool HeadlessApp::toggle_maximize(const std::string& label) {
  if (label != "main") return false;
  std::lock_guard lock(mutex_);
  geometry_.maximized = !geometry_.maximized;
  return true;
}

std::optional<WindowGeometry> HeadlessApp::window_geometry(const std::string& label) {
  if (label != "main") return std::nullopt;
  std::lock_guard lock(mutex_);
  return geometry_;
}

bool HeadlessApp::apply_window_geometry(const std::string& label, const WindowGeometry& geometry) {
  if (label != "main") return false;
  std::lock_guard lock(mutex_);
  geometry_ = geometry;
  return true;
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void HeadlessApp::start() {
  if (started_) return;
  started_ = true;
  core_.windows_ready();
  core_.assets().setup(*this);
  if (core_.handlers().setup) core_.handlers().setup(*this);
}

// Uses the core's own invoke key; call_with_key lets a test pass a different one.
Answer HeadlessApp::call(const std::string& name, std::variant<Json, Bytes> body, Headers headers,
                         Origin origin, std::chrono::milliseconds timeout) {
  return call_with_key(core_.invoke_key(), name, std::move(body), std::move(headers), origin,
                       timeout);
}

Answer HeadlessApp::call_with_key(const std::string& key, const std::string& name,
                                  std::variant<Json, Bytes> body, Headers headers, Origin origin,
                                  std::chrono::milliseconds timeout) {
  // Shared so the slot outlives this call when the answer arrives after a timeout has already
  // thrown.
  auto answer = std::make_shared<std::optional<Answer>>();
  CommandRequest req;
  req.name = name;
  req.body = std::move(body);
  req.headers = std::move(headers);
  req.webview = webview_;
  req.origin = origin;
  // Answers reach the page through the main thread, whichever thread gives them.
  req.responder = Responder([this, answer](Answer a) {
    queue_.post([answer, a = std::move(a)]() mutable { *answer = std::move(a); });
  });
  core_.handle_call(key, std::move(req));
  // Throws when no answer has been posted within the timeout.
  if (!pump_until([&] { return answer->has_value(); }, timeout)) {
    throw std::runtime_error("no answer to " + name);
  }
  return std::move(**answer);
}

void HeadlessApp::crash_web_content() {
  core_.events().forget_webview(webview_->label());
  if (core_.handlers().on_web_content_crash) core_.handlers().on_web_content_crash(*webview_);
}

void HeadlessApp::menu_event(const std::string& id) {
  if (core_.handlers().on_menu_event) core_.handlers().on_menu_event(*this, id);
}

// Tasks already pending run once even if `done` is true; after that it waits in slices of at most
// 50 ms, rechecking `done` between them, so a 120 ms timeout waits 50, 50, then 20.
bool HeadlessApp::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  queue_.run_pending();
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    queue_.wait_and_run(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

// The exit code is polled at least every 50 ms between queued tasks.
int HeadlessApp::run_loop() {
  while (!exit_code()) queue_.wait_and_run(std::chrono::milliseconds(50));
  return *exit_code();
}

std::vector<EmittedEvent> HeadlessApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

// The app is started before the test script, which is queued so that it runs inside the loop; the
// result is the first exit code set.
int HeadlessBackend::run(HostBuilder builder, const config::BuiltInConfig& config,
                         std::shared_ptr<const config::AssetProvider> assets) {
  HeadlessApp app(std::move(builder), config, std::move(assets));
  app.start();
  if (script_) app.run_on_main([this, &app] { script_(app); });
  return app.run_loop();
}

}  // namespace brenk::host::headless
