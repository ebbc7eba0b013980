// The GTK backend's application: one window "main" with its web view, the custom schemes that
// serve the page and carry its calls, and the menu bar.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/owned.h"
#include "host/gtk/gtk_backend.h"
#include "host/host_core.h"
#include "platform/user_folders.h"

namespace brenk::host::gtk {

class GtkApp;

class GtkWebView final : public WebView {
 public:
  GtkWebView(WebKitWebView* view, GtkWindow* window) : view_(view), window_(window) {}
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  std::optional<std::string> url() const override;
  void reload() override;
  void evaluate_script(const std::string& script) override;
  void print() override;
  bool set_zoom(double level) override;
  std::optional<std::pair<PhysicalPoint, PhysicalSize>> bounds() const override;
  bool toggle_devtools() override;

  void remember_url(const char* uri);
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  // The window was closed: the widgets are gone, later calls do nothing.
  void detach();

 private:
  WebKitWebView* view_;
  GtkWindow* window_;
  mutable std::mutex mutex_;
  std::optional<std::string> url_;
};

class GtkApp final : public App {
 public:
  GtkApp(HostBuilder builder, const config::BuiltInConfig& config,
         std::shared_ptr<const config::AssetProvider> assets, GtkOptions options);
  ~GtkApp() override;

  void emit(const std::string& event, const Json& payload) override { core_.emit(event, payload); }
  std::shared_ptr<WebView> webview(const std::string& label) override;
  void run_on_main(std::function<void()> fn) override;
  bool window_focused(const std::string& label) override;
  void exit(int code) override;
  std::optional<std::string> restart() override;
  const config::BuiltInConfig& config() const override { return core_.config(); }
  // Window queries and geometry (gtk_window_info.cc).
  std::vector<std::string> window_labels() override;
  std::optional<WindowInfo> window_info(const std::string& label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<PhysicalPoint> cursor_position() override;
  bool toggle_maximize(const std::string& label) override;
  std::optional<WindowGeometry> window_geometry(const std::string& label) override;
  bool apply_window_geometry(const std::string& label, const WindowGeometry& geometry) override;

  // Creates the window and runs the loop; returns the exit code.
  int run();
  // Shows the main window whenever the application is activated from another process.
  void present_on_activation(GApplication* application);

  HostCore& core() { return core_; }
  const GtkOptions& options() const { return options_; }
  // Whether the web view is the main one and shows a page of an own origin.
  bool shows_own_page(WebKitWebView* view) const;
  // Where a call over the scheme comes from: local only when the web view shows an own page and
  // the calling frame (WebKit's Origin header) is of an own origin.
  Origin scheme_caller(WebKitWebView* view, const char* origin_header) const;
  // Where a call over the script-message handler comes from.
  Origin message_caller() const;
  std::shared_ptr<GtkWebView> main_view() const { return main_; }
  // Drops the answer tickets whose life has ended, when the first of them ends. Main thread.
  void expire_tickets_later();

 private:
  void create_window();
  void trust_test_certificate();
  void install_menu(GtkWidget* box);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  // Saves the plugins' state and ends the loop with the code.
  void quit(int code);
  // The main window when `label` names it, else null.
  GtkWindow* window_of(const std::string& label) const;

  HostCore core_;
  GtkOptions options_;
  platform::ProgramFolders folders_;  // the web view's data and cache go below these
  Owned<WebKitWebContext, g_object_unref> context_;
  Owned<WebKitUserContentManager, g_object_unref> content_;
  GtkWidget* window_ = nullptr;
  std::shared_ptr<GtkWebView> main_;
  Menu menu_;
  int exit_code_ = 0;
  bool quitting_ = false;
  guint ticket_timer_ = 0;
};

// The bytes as a GBytes that owns them, without a copy (gtk_ipc.cc).
GBytes* bytes_of(Bytes&& data);
// Schemes and the script-message fallback (gtk_ipc.cc).
void register_schemes(GtkApp& app, WebKitWebContext* context);
void register_message_fallback(GtkApp& app, WebKitUserContentManager* content);
// Runs a call that came as message text (see host/message_call.h); `give` gets the reply text on
// the main thread, once. Byte answers from `ticket_from` on go by ticket when the call allows it.
void run_message_call(GtkApp& app, std::string_view text, Origin caller, std::size_t ticket_from,
                      std::function<void(std::string&&)> give);
// The web-process extension that carries the page's calls and hands large answers to the page in
// one message (streamed ones in pieces), when it is installed, and the answers to its messages
// (gtk_bridge_extension.cc).
void use_bridge_extension(GtkApp& app, WebKitWebContext* context);
void answer_extension(GtkApp& app, WebKitWebView* view);
// The menu bar from the application's menu (gtk_menu.cc); null when there is none.
GtkWidget* build_menu_bar(GtkApp& app, const Menu& menu, GtkWindow* window, WebKitWebView* view);

}  // namespace brenk::host::gtk
