// The window queries and the remembered geometry, from GTK and GDK. GTK speaks in logical
// units; the page's queries and the window-state file in physical pixels.
#include <cmath>

#include "common/owned.h"
#include "config/built_in_config.h"
#include "host/gtk/gtk_app.h"

namespace brenk::host::gtk {

namespace {

// Widened to 64 bits before multiplying, and the sign is kept because monitors left of or above
// the primary have negative positions: x -800 at scale 2 gives -1600.
std::int64_t physical(int logical, int scale) { return static_cast<std::int64_t>(logical) * scale; }
// Sizes are unsigned, so a zero or negative logical size becomes 0 rather than wrapping around;
// 700 at scale 2 gives 1400.
std::uint64_t physical_size(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint64_t>(logical) * scale : 0;
}
// The scale is clamped to at least 1 so a zero factor cannot divide by zero; the division
// truncates toward zero, so 1401 at scale 2 gives 700 and -3 gives -1.
int logical(std::int64_t value, int scale) { return static_cast<int>(value / std::max(scale, 1)); }

// Dark when the application's prefer-dark setting is on or the theme name ends in "-dark" or
// ":dark"; with no default settings (no display) the answer is light.
bool theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // g_object_get hands over a copy of the name, which this frees; a null name fails the suffix
  // tests.
  Owned<gchar, g_free> theme(name);
  return prefer_dark || (theme && (g_str_has_suffix(theme.get(), "-dark") ||
                                   g_str_has_suffix(theme.get(), ":dark")));
}

// Each monitor's geometry and work area are scaled by that monitor's own factor, not the window's;
// the name stays empty when GDK has no model for it.
MonitorInfo monitor_info(GdkMonitor* m) {
  MonitorInfo info;
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  if (const char* model = gdk_monitor_get_model(m)) info.name = model;
  info.position = {physical(geometry.x, scale), physical(geometry.y, scale)};
  info.size = {physical_size(geometry.width, scale), physical_size(geometry.height, scale)};
  info.work_position = {physical(work.x, scale), physical(work.y, scale)};
  info.work_size = {physical_size(work.width, scale), physical_size(work.height, scale)};
  info.scale_factor = scale;
  return info;
}

// A window not yet realized has no GdkWindow; its state is then empty, so fullscreen, above and
// iconified all read false.
GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

}  // namespace

// The view's top-left corner translated into the top-level window's coordinates, scaled by the
// view's own factor; nullopt when either widget is gone or the translation fails.
std::optional<std::pair<PhysicalPoint, PhysicalSize>> GtkWebView::bounds() const {
  if (!view_ || !window_) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(view_);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(window_), 0, 0, &x, &y))
    return std::nullopt;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int scale = gtk_widget_get_scale_factor(widget);
  return std::pair{PhysicalPoint{physical(x, scale), physical(y, scale)},
                   PhysicalSize{physical_size(a.width, scale), physical_size(a.height, scale)}};
}

// Does nothing and returns false unless developer extras are enabled; otherwise an inspector that
// already has its own web view is open and gets closed, else it is shown.
bool GtkWebView::toggle_devtools() {
  if (!view_ || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_)))
    return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return true;
}

// Only the main window is known: any other label, or any label before the window exists, gives
// null, and every label-taking method below fails through this.
GtkWindow* GtkApp::window_of(const std::string& label) const {
  if (!window_ || label != core_.config().main_window().label) return nullptr;
  return GTK_WINDOW(window_);
}

std::vector<std::string> GtkApp::window_labels() {
  if (!window_) return {};
  return {core_.config().main_window().label};
}

std::optional<WindowInfo> GtkApp::window_info(const std::string& label) {
  GtkWindow* window = window_of(label);
  if (!window) return std::nullopt;
  const config::WindowSettings& settings = core_.config().main_window();
  // One scale, the window widget's, converts every value below.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  WindowInfo info;
  info.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  info.inner_size = {physical_size(width, scale), physical_size(height, scale)};
  // Outer values default to the inner ones; frame extents from the window manager replace them
  // once the window is realized, and before that the positions stay at their defaults.
  info.outer_size = info.inner_size;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    info.inner_position = {physical(x, scale), physical(y, scale)};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    info.outer_position = {physical(frame.x, scale), physical(frame.y, scale)};
    info.outer_size = {physical_size(frame.width, scale), physical_size(frame.height, scale)};
  }
  GdkWindowState state = gdk_state(window);
  info.scale_factor = scale;
  info.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  info.closable = gtk_window_get_deletable(window);
  info.decorated = gtk_window_get_decorated(window);
  info.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window));
  info.focused = gtk_window_is_active(window);
  info.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  info.resizable = gtk_window_get_resizable(window);
  // Maximizable needs both a resizable window and the config flag; minimizable follows the config
  // alone.
  info.maximizable = info.resizable && settings.maximizable;
  info.maximized = gtk_window_is_maximized(window);
  info.minimizable = settings.minimizable;
  info.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  info.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  info.dark_theme = theme_is_dark();
  return info;
}

// The primary monitor comes first, then the rest in display order with the primary skipped;
// without a primary the list is just display order.
std::vector<MonitorInfo> GtkApp::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  std::vector<MonitorInfo> out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary) out.push_back(monitor_info(primary));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (m && m != primary) out.push_back(monitor_info(m));
  }
  return out;
}

// The pointer's screen position is scaled by the main window's factor, or 1 before that window
// exists, not by the factor of the monitor under it.
std::optional<PhysicalPoint> GtkApp::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int scale = window_ ? gtk_widget_get_scale_factor(window_) : 1;
  return PhysicalPoint{physical(x, scale), physical(y, scale)};
}

bool GtkApp::toggle_maximize(const std::string& label) {
  GtkWindow* window = window_of(label);
  if (!window) return false;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return true;
}

// Size and position come from GTK in logical units and are stored scaled, so 900x600 at scale 2 is
// saved as 1800x1200.
std::optional<WindowGeometry> GtkApp::window_geometry(const std::string& label) {
  GtkWindow* window = window_of(label);
  if (!window) return std::nullopt;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  WindowGeometry g;
  g.width = physical_size(width, scale);
  g.height = physical_size(height, scale);
  g.x = physical(x, scale);
  g.y = physical(y, scale);
  g.maximized = gtk_window_is_maximized(window);
  g.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  g.decorated = gtk_window_get_decorated(window);
  g.fullscreen = gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN;
  return g;
}

// Size and position are applied before the maximised, fullscreen and visible states, and each
// state is set either way, so geometry saved as unmaximised also unmaximises a maximised window. A
// zero width or height skips the resize, but the move always happens.
bool GtkApp::apply_window_geometry(const std::string& label, const WindowGeometry& g) {
  GtkWindow* window = window_of(label);
  if (!window) return false;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  // The minimum size hints still hold: GTK does not go below them.
  if (g.width > 0 && g.height > 0)
    gtk_window_resize(window, logical(g.width, scale), logical(g.height, scale));
  gtk_window_move(window, logical(g.x, scale), logical(g.y, scale));
  gtk_window_set_decorated(window, g.decorated);
  if (g.maximized) {
    gtk_window_maximize(window);
  } else {
    gtk_window_unmaximize(window);
  }
  if (g.fullscreen) {
    gtk_window_fullscreen(window);
  } else {
    gtk_window_unfullscreen(window);
  }
  if (g.visible) {
    gtk_widget_show(GTK_WIDGET(window));
  } else {
    gtk_widget_hide(GTK_WIDGET(window));
  }
  return true;
}

}  // namespace brenk::host::gtk
