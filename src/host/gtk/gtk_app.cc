#include "host/gtk/gtk_app.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/env.h"
#include "common/folder_trust.h"
#include "common/own_executable.h"
#include "common/process_stamp.h"
#include "common/read_file.h"
#include "config/built_in_config.h"
#include "host/bridge_script.h"

namespace brenk::host::gtk {

namespace {

gboolean run_function(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::optional<std::string> GtkWebView::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void GtkWebView::remember_url(const char* uri) {
  std::lock_guard lock(mutex_);
  url_ = uri ? std::optional<std::string>(uri) : std::nullopt;
}

void GtkWebView::detach() {
  view_ = nullptr;
  window_ = nullptr;
}

void GtkWebView::reload() {
  if (view_) webkit_web_view_reload(view_);
}

void GtkWebView::evaluate_script(const std::string& script) {
  if (view_) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkWebView::print() {
  if (!view_) return;
  // The dialog runs its own loop: start it from the event loop, not inside the caller.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkWebView*>(data);
        if (self->view_) {
          Owned<WebKitPrintOperation, g_object_unref> op(webkit_print_operation_new(self->view_));
          webkit_print_operation_run_dialog(op.get(), self->window_);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool GtkWebView::set_zoom(double level) {
  if (!view_ || !(level > 0)) return false;
  webkit_web_view_set_zoom_level(view_, level);
  return true;
}

GtkApp::GtkApp(HostBuilder builder, const config::BuiltInConfig& config,
               std::shared_ptr<const config::AssetProvider> assets, GtkOptions options)
    : core_(std::move(builder), config, std::move(assets)),
      options_(std::move(options)),
      folders_(platform::program_folders(config.identifier)) {
  core_.attach(*this);
  own_executable();  // read while it still names this program's file
  // The developer switch for the start page (a path on the own origin).
  if (options_.start_path.empty())
    options_.start_path = env::value("BRENK_START_PATH").value_or("");
  if (options_.data_dir.empty()) options_.data_dir = folders_.data / config.identifier / "webview";
}

GtkApp::~GtkApp() {
  if (ticket_timer_) g_source_remove(ticket_timer_);
}

std::shared_ptr<WebView> GtkApp::webview(const std::string& label) {
  if (main_ && main_->view() && label == main_->label()) return main_;
  return nullptr;
}

void GtkApp::run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_function,
                             new std::function<void()>(std::move(fn)), delete_function);
}

void GtkApp::expire_tickets_later() {
  // One timer for all tickets: the main loop looks at each of its sources on every turn, and a
  // scheme download takes a turn per 8 KiB, so a source per ticket slowed every later download.
  if (ticket_timer_) return;
  auto next = core_.tickets().next_expiry();
  if (!next) return;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - AnswerTickets::Clock::now());
  ticket_timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkApp*>(data);
        self->ticket_timer_ = 0;
        self->core_.tickets().drop_expired();
        self->expire_tickets_later();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool GtkApp::window_focused(const std::string& label) {
  if (label != "main" || !window_) return false;
  return gtk_widget_get_visible(window_) && gtk_window_is_active(GTK_WINDOW(window_));
}

void GtkApp::exit(int code) {
  run_on_main([this, code] {
    if (quitting_) return;
    quitting_ = true;
    quit(code);
  });
}

void GtkApp::quit(int code) {
  exit_code_ = code;
  core_.before_exit();
  gtk_main_quit();
  // A loop of its own running inside (the print dialog's) would keep the process until it ends,
  // and a restarted copy waits for this process: with the state saved, nothing is left to do.
  if (g_main_depth() > 1) {
    std::fflush(nullptr);
    std::exit(code);
  }
}

std::optional<std::string> GtkApp::restart() {
  if (quitting_) return "cannot restart: the program is already ending";
  // Same program, same arguments.
  std::string all = read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.push_back("brenk-desktop");
  // The program's file as it was found at start: after an update replaced it, /proc/self/exe
  // names the old, removed file and would start the old version again.
  std::string program = own_executable().empty() ? "/proc/self/exe" : own_executable().string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Owned<gchar*, g_strfreev> env(g_environ_setenv(g_get_environ(), kRestartMarker, "1", TRUE));
  // The new copy waits for this very process to end, however long it takes to save its state.
  if (auto self = process_stamp(::getpid()))
    env.reset(g_environ_setenv(env.release(), kRestartedBy, stamp_text(*self).c_str(), TRUE));
  std::fflush(nullptr);
  // A new process rather than an exec in place: it inherits no descriptor of this one (spawning
  // closes them) and this one's web processes end with it instead of lingering as defunct
  // children. Spawned through an intermediate child, so it is no child of this process either.
  // It waits for this process to end before it touches the state.
  GError* error = nullptr;
  bool started = g_spawn_async(
      nullptr, argv.data(), env.get(),
      static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN), nullptr,
      nullptr, nullptr, &error);
  env.reset();
  if (!started) {
    std::string text = std::string("cannot restart: ") + error->message;
    g_error_free(error);
    std::fprintf(stderr, "brenk: %s\n", text.c_str());
    return text;
  }
  quitting_ = true;
  // On the next turn, so that the caller's answer goes out first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->quit(0);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  return std::nullopt;
}

void GtkApp::present_on_activation(GApplication* application) {
  // A second start of the program asks the running copy to show its window.
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
}

void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
}

bool GtkApp::shows_own_page(WebKitWebView* view) const {
  if (!main_ || !view || view != main_->view()) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri && core_.is_own_page(uri);
}

Origin GtkApp::scheme_caller(WebKitWebView* view, const char* origin_header) const {
  // WebKit names the calling frame's origin ("null" for opaque ones) on every call.
  bool own = shows_own_page(view) && origin_header && core_.is_own_origin(origin_header);
  return own ? Origin::Local : Origin::Remote;
}

Origin GtkApp::message_caller() const {
  // The handler is reachable only from the bridge's script world, which runs only in the top
  // frame of an own page.
  return main_ && shows_own_page(main_->view()) ? Origin::Local : Origin::Remote;
}

void GtkApp::trust_test_certificate() {
  const auto& [file, host] = options_.trusted_certificate;
  if (file.empty()) return;
  GError* error = nullptr;
  Owned<GTlsCertificate, g_object_unref> certificate(
      g_tls_certificate_new_from_file(file.c_str(), &error));
  if (!certificate) {
    std::fprintf(stderr, "brenk: test certificate not loaded: %s\n", error->message);
    g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate.get(),
                                                    host.c_str());
}

void GtkApp::create_window() {
  const config::WindowSettings& w = core_.config().main_window();
  const std::string& identifier = core_.config().identifier;
  // The last-resort home under /tmp serves only while it is the user's own private folder, as
  // for the web bundles; otherwise the sites' data stay in memory.
  auto refused =
      folders_.home.temporary ? make_private_folder(folders_.home.path, ::getuid()) : std::nullopt;
  std::string data = options_.data_dir.string();
  std::string cache = (folders_.cache / identifier / "webview").string();
  Owned<WebKitWebsiteDataManager, g_object_unref> manager(
      refused ? webkit_website_data_manager_new_ephemeral()
              : webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_schemes(*this, context_.get());
  if (options_.web_extension) use_bridge_extension(*this, context_.get());
  trust_test_certificate();

  content_.reset(webkit_user_content_manager_new());
  auto add_script = [this](const std::string& source, const char* const* allow = nullptr,
                           const char* world = nullptr) {
    Owned<WebKitUserScript, webkit_user_script_unref> script(
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               allow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  };
  // The key goes only into documents of the own origins; the scripts check that once more.
  std::vector<std::string> patterns = own_page_patterns(core_.own_origins());
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  add_script(bridge_script(core_.invoke_key(), core_.own_origins()), allow.data());
  add_script(bridge_relay_script(core_.invoke_key(), core_.own_origins()), allow.data(),
             std::string(kBridgeWorld).c_str());
  if (w.zoom_hotkeys_enabled) add_script(zoom_shortcuts_script());
  for (const auto& script : core_.page_scripts()) add_script(script);
  register_message_fallback(*this, content_.get());

  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                              "user-content-manager", content_.get(), nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  answer_extension(*this, view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, w.javascript);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(w.min_width);
  hints.min_height = static_cast<int>(w.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_keep_above(window, w.always_on_top);
  if (const std::uint8_t* icon = core_.config().default_window_icon) {
    Owned<GdkPixbuf, g_object_unref> pixbuf(gdk_pixbuf_new_from_data(
        icon, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  main_ = std::make_shared<GtkWebView>(view, window);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  install_menu(box);
  gtk_box_pack_start(GTK_BOX(box), view_widget, TRUE, TRUE, 0);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

  std::string start = options_.start_path;
  std::string uri = std::string(kOwnOrigin) + "/";
  if (!start.empty()) {
    uri += start.front() == '/' ? start.substr(1) : start;
  } else {
    uri += w.url;
  }
  webkit_web_view_load_uri(view, uri.c_str());
  if (w.visible) gtk_widget_show_all(window_);
  if (w.focus) gtk_window_present(window);
  gtk_widget_grab_focus(view_widget);
}

void GtkApp::install_menu(GtkWidget* box) {
  if (menu_.empty()) return;
  if (GtkWidget* bar = build_menu_bar(*this, menu_, GTK_WINDOW(window_), main_->view())) {
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  }
}

void GtkApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // The old page's listeners went with it.
    self->core_.events().forget_webview(self->main_->label());
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // Another document has taken the old page's place: what it asked for ends.
    self->core_.page_gone();
  } else if (event == WEBKIT_LOAD_FINISHED && env::switch_on("BRENK_LOAD_MARK")) {
    // For start-up measurements.
    std::fprintf(stderr, "brenk: load finished %s\n", webkit_web_view_get_uri(view));
    std::fflush(stderr);
  }
}

void GtkApp::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  static_cast<GtkApp*>(data)->main_->remember_url(webkit_web_view_get_uri(view));
}

void GtkApp::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->core_.events().forget_webview(self->main_->label());
  self->core_.page_gone();
  if (self->core_.handlers().on_web_content_crash)
    self->core_.handlers().on_web_content_crash(*self->main_);
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The plugins see the window once more before it goes.
  static_cast<GtkApp*>(data)->core_.before_exit();
  return FALSE;
}

void GtkApp::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  self->main_->detach();
  self->window_ = nullptr;
  self->exit(0);
}

int GtkApp::run() {
  if (core_.handlers().build_menu) menu_ = core_.handlers().build_menu(*this);
  // Windows and the set-up step come once the loop runs.
  run_on_main([this] {
    create_window();
    core_.windows_ready();
    core_.assets().setup(*this);
    if (core_.handlers().setup) core_.handlers().setup(*this);
  });
  gtk_main();
  return exit_code_;
}

namespace {

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(GtkOptions options) : options_(std::move(options)) {}

  bool become_primary(const std::string& identifier, bool replace) override {
    if (!g_application_id_is_valid(identifier.c_str())) return true;
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_ALLOW_REPLACEMENT |
                                                (replace ? G_APPLICATION_REPLACE : 0));
    Owned<GApplication, g_object_unref> application(g_application_new(identifier.c_str(), flags));
    GError* error = nullptr;
    // With no session bus this registers as a copy of its own: the root's lock still guards.
    if (!g_application_register(application.get(), nullptr, &error)) {
      std::fprintf(stderr, "brenk: not registered on the session bus: %s\n", error->message);
      g_error_free(error);
      return true;
    }
    if (g_application_get_is_remote(application.get())) {
      g_application_activate(application.get());
      // The call is only queued: it must leave before this process ends.
      if (GDBusConnection* bus = g_application_get_dbus_connection(application.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return false;
    }
    application_ = std::move(application);
    return true;
  }

  int run(HostBuilder builder, const config::BuiltInConfig& config,
          std::shared_ptr<const config::AssetProvider> assets) override {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    auto app = std::make_unique<GtkApp>(std::move(builder), config, std::move(assets), options_);
    if (application_) app->present_on_activation(application_.get());
    int code = app->run();
    // Detached tasks may still hold the handle; the process ends right after.
    app.release();
    return code;
  }

 private:
  GtkOptions options_;
  Owned<GApplication, g_object_unref> application_;  // this copy's name on the session bus
};

}  // namespace

}  // namespace brenk::host::gtk

namespace brenk::host {
std::unique_ptr<Backend> make_gtk_backend(GtkOptions options) {
  return std::make_unique<gtk::GtkBackend>(std::move(options));
}
}  // namespace brenk::host
