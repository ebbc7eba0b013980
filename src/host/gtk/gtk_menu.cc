// The menu bar: the application's own items report their id, standard items do their action.
#include <cctype>
#include <optional>

#include "common/owned.h"
#include "config/built_in_config.h"
#include "config/default_window_icon.h"
#include "host/accelerator.h"
#include "host/gtk/gtk_app.h"

namespace brenk::host::gtk {

namespace {

struct Activation {
  GtkApp* app;
  std::string id;
  std::string standard;
  GtkWindow* window;
  WebKitWebView* view;
};

void edit(WebKitWebView* view, const char* command) {
  webkit_web_view_execute_editing_command(view, command);
}

// The window icon grown without smoothing, as the package's icons are, so the mark stays sharp.
constexpr int kAboutLogoSize = 128;

void show_about(GtkApp& app, GtkWindow* parent) {
  const config::BuiltInConfig& config = app.config();
  Owned<GdkPixbuf, g_object_unref> logo;
  if (const std::uint8_t* icon = config.default_window_icon) {
    Owned<GdkPixbuf, g_object_unref> small(
        gdk_pixbuf_new_from_data(icon, GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize,
                                 config::kIconSize, config::kIconSize * 4, nullptr, nullptr));
    logo.reset(
        gdk_pixbuf_scale_simple(small.get(), kAboutLogoSize, kAboutLogoSize, GDK_INTERP_NEAREST));
  }
  // Without a logo the dialog shows the missing-image icon.
  gtk_show_about_dialog(parent, "program-name", config.product_name.c_str(), "version",
                        config.version.c_str(), "comments", config.package.description.c_str(),
                        "logo", logo.get(), nullptr);
}

void run_standard(const Activation& a) {
  const std::string& s = a.standard;
  if (s == "quit") {
    a.app->exit(0);
  } else if (s == "close_window" || s == "close") {
    gtk_window_close(a.window);
  } else if (s == "minimize" || s == "hide") {
    // Without a dock to hide into, hiding leaves the window minimised where it can be found again.
    gtk_window_iconify(a.window);
  } else if (s == "zoom" || s == "maximize") {
    if (gtk_window_is_maximized(a.window)) {
      gtk_window_unmaximize(a.window);
    } else {
      gtk_window_maximize(a.window);
    }
  } else if (s == "fullscreen") {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(a.window));
    if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) {
      gtk_window_unfullscreen(a.window);
    } else {
      gtk_window_fullscreen(a.window);
    }
  } else if (s == "undo") {
    edit(a.view, WEBKIT_EDITING_COMMAND_UNDO);
  } else if (s == "redo") {
    edit(a.view, WEBKIT_EDITING_COMMAND_REDO);
  } else if (s == "cut") {
    edit(a.view, WEBKIT_EDITING_COMMAND_CUT);
  } else if (s == "copy") {
    edit(a.view, WEBKIT_EDITING_COMMAND_COPY);
  } else if (s == "paste") {
    edit(a.view, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (s == "select_all") {
    edit(a.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  } else if (s == "about") {
    show_about(*a.app, a.window);
  }
  // "hide_others" and "show_all" have no counterpart on these desktops.
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  if (!a->standard.empty()) {
    run_standard(*a);
  } else if (a->app->core().handlers().on_menu_event) {
    a->app->core().handlers().on_menu_event(*a->app, a->id);
  }
}

struct Key {
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
};

std::optional<Key> key_of(const std::string& text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::nullopt;
  guint key = 0;
  if (acc->key.size() == 1) {
    key = gdk_unicode_to_keyval(
        static_cast<guint32>(std::tolower(static_cast<unsigned char>(acc->key[0]))));
  } else if (acc->key == "Plus") {
    key = GDK_KEY_plus;
  } else {
    key = gdk_keyval_from_name(acc->key.c_str());
  }
  if (key == 0 || key == GDK_KEY_VoidSymbol) return std::nullopt;
  int mods = (acc->control ? GDK_CONTROL_MASK : 0) | (acc->shift ? GDK_SHIFT_MASK : 0) |
             (acc->alt ? GDK_MOD1_MASK : 0) | (acc->super ? GDK_SUPER_MASK : 0);
  return Key{key, static_cast<GdkModifierType>(mods)};
}

// The desktop's usual keys for the standard items. The editing keys reach the page first: the
// web view handles cut, copy, paste and select-all itself, but binds no key to undo or redo, so
// those two run the item when the page leaves the key unhandled.
enum class Bound { Accelerator, ByWebView, AfterPage };
struct StandardKey {
  const char* action;
  const char* accelerator;
  Bound bound;
};
constexpr StandardKey kStandardKeys[] = {
    {"quit", "Ctrl+Q", Bound::Accelerator},     {"close_window", "Ctrl+W", Bound::Accelerator},
    {"fullscreen", "F11", Bound::Accelerator},  {"undo", "Ctrl+Z", Bound::AfterPage},
    {"redo", "Ctrl+Shift+Z", Bound::AfterPage}, {"cut", "Ctrl+X", Bound::ByWebView},
    {"copy", "Ctrl+C", Bound::ByWebView},       {"paste", "Ctrl+V", Bound::ByWebView},
    {"select_all", "Ctrl+A", Bound::ByWebView},
};

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
  // An item whose accelerator cannot be read still exists, without one.
  if (auto key = key_of(text)) {
    gtk_widget_add_accelerator(item, "activate", group, key->key, key->mods, GTK_ACCEL_VISIBLE);
  }
}

struct KeyAfterPage {
  Key key;
  Activation activation;
};

// The web view sees each key first; one the page did not take comes back here, after the web
// view's own handler.
gboolean on_key_after_page(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* k = static_cast<KeyAfterPage*>(data);
  if (gdk_keyval_to_lower(event->keyval) != k->key.key ||
      (event->state & gtk_accelerator_get_default_mod_mask()) != k->key.mods) {
    return FALSE;
  }
  run_standard(k->activation);
  return TRUE;
}

void add_standard_accelerator(GtkWidget* item, GtkAccelGroup* group, const Activation& activation) {
  for (const auto& s : kStandardKeys) {
    if (activation.standard != s.action) continue;
    if (s.bound == Bound::Accelerator) {
      add_accelerator(item, group, s.accelerator);
    } else if (auto key = key_of(s.accelerator)) {
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      if (GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key->key, key->mods);
      if (s.bound == Bound::AfterPage && activation.view) {
        g_signal_connect_data(
            activation.view, "key-press-event", G_CALLBACK(on_key_after_page),
            new KeyAfterPage{*key, activation},
            [](gpointer data, GClosure*) { delete static_cast<KeyAfterPage*>(data); },
            G_CONNECT_AFTER);
      }
    }
    return;
  }
}

GtkWidget* build_item(GtkApp& app, const MenuItem& item, GtkAccelGroup* group, GtkWindow* window,
                      WebKitWebView* view) {
  if (item.text == "-") return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  if (!item.submenu.empty()) {
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), group);
    for (const auto& child : item.submenu) {
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), build_item(app, child, group, window, view));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    return widget;
  }
  auto* activation = new Activation{&app, item.id, item.standard, window, view};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), activation,
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
  if (!item.accelerator.empty()) {
    add_accelerator(widget, group, item.accelerator);
  } else if (!item.standard.empty()) {
    add_standard_accelerator(widget, group, *activation);
  }
  return widget;
}

}  // namespace

GtkWidget* build_menu_bar(GtkApp& app, const Menu& menu, GtkWindow* window, WebKitWebView* view) {
  if (menu.empty()) return nullptr;
  Owned<GtkAccelGroup, g_object_unref> group(gtk_accel_group_new());
  gtk_window_add_accel_group(window, group.get());
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& top : menu)
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(app, top, group.get(), window, view));
  return bar;
}

}  // namespace brenk::host::gtk
