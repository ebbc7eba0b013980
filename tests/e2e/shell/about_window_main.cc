// The About window in the real program window under Xvfb: the menu's "About BRENK" item opens a
// window that shows the build's version and the program's own icon, not the missing-image icon.
//   brenk_e2e_about_window <version> <artifact folder>
// Exit status 0 when it does.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/default_window_icon.h"
#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/menu/app_menu.h"

namespace {

using namespace brenk;

// The page asks the host to open the About window, then passes either the answer or the
// rejection's text to report, so the run ends with one JSON value in both cases.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>about</title>
<script>
const ipc = window.__BRENK_IPC__;
ipc.invoke("open_about", {}).then((r) => ipc.invoke("report", r),
                                  (e) => ipc.invoke("report", { error: String(e) }));
</script>)HTML";

// Depth-first search that tests the widget itself before its children and stops at the first
// match; a widget that is not a container ends that branch.
GtkWidget* find_widget(GtkWidget* widget, bool (*match)(GtkWidget*)) {
  if (match(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next)
    found = find_widget(GTK_WIDGET(c->data), match);
  g_list_free(children);
  return found;
}

// Returns the first visible toplevel whose being an About dialog equals `about`, so false finds
// the program window and true finds the About window.
GtkWindow* find_toplevel(bool about) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_ABOUT_DIALOG(w->data) == about && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

// Activates the application menu's item labelled `label`, as a click on it does.
bool activate_menu_item(const std::string& label) {
  GtkWindow* main = find_toplevel(false);
  GtkWidget* bar =
      main ? find_widget(GTK_WIDGET(main), [](GtkWidget* w) -> bool { return GTK_IS_MENU_BAR(w); })
           : nullptr;
  if (!bar) return false;
  // Only the bar's first top-level menu is searched, and the item must be a direct child of its
  // submenu.
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* menu = tops ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data)) : nullptr;
  g_list_free(tops);
  if (!menu) return false;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  bool done = false;
  for (GList* i = items; i && !done; i = i->next) {
    const char* text =
        GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
    // The label must match exactly, so a label with a mnemonic underscore has to be written with
    // it.
    if (text && label == text) {
      gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
      done = true;
    }
  }
  g_list_free(items);
  return done;
}

// Whether every pixel of the logo is the program's icon pixel it covers when grown to its size.
bool shows_program_icon(GdkPixbuf* logo) {
  // Each pixel is read as four 8-bit bytes, so any other layout is rejected.
  if (!logo || gdk_pixbuf_get_n_channels(logo) != 4 || gdk_pixbuf_get_bits_per_sample(logo) != 8)
    return false;
  const int side = config::kIconSize;
  const int w = gdk_pixbuf_get_width(logo), h = gdk_pixbuf_get_height(logo);
  // A logo smaller than the icon is rejected, so only enlargement is compared.
  if (w < side || h < side) return false;
  const guint8* pixels = gdk_pixbuf_read_pixels(logo);
  const int stride = gdk_pixbuf_get_rowstride(logo);
  const std::uint8_t* icon = config::default_window_icon();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guint8* p = pixels + y * stride + x * 4;
      // This is nearest-neighbour sampling by integer division, with the icon read as `side` rows
      // of `side` RGBA pixels and no padding. For example, with w equal to 2·side, logo columns 4
      // and 5 both map to icon column 2.
      const std::uint8_t* q = icon + ((y * side / h) * side + x * side / w) * 4;
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || p[3] != q[3]) return false;
    }
  }
  return true;
}

// What the About window shows, once it is on the screen.
host::Json read_about(GtkAboutDialog* about) {
  // Missing strings become empty and a missing logo gives width 0 and false, so every key is
  // always present in the report.
  GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
  const char* icon_name = gtk_about_dialog_get_logo_icon_name(about);
  const char* version = gtk_about_dialog_get_version(about);
  const char* name = gtk_about_dialog_get_program_name(about);
  return {{"name", name ? name : ""},
          {"version", version ? version : ""},
          {"logo_icon_name", icon_name ? icon_name : ""},
          {"logo_width", logo ? gdk_pixbuf_get_width(logo) : 0},
          {"logo_is_program_icon", shows_program_icon(logo)}};
}

// Kept on the heap because the request is gone when the timer fires; answer_when_mapped deletes it
// after responding.
struct Pending {
  host::Responder responder;
};

// Runs every 20 ms and keeps polling while the About dialog exists but is not yet mapped. If no
// About dialog exists at all, it answers with an error at once.
gboolean answer_when_mapped(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkWindow* about = find_toplevel(true);
  if (about && !gtk_widget_get_mapped(GTK_WIDGET(about))) return G_SOURCE_CONTINUE;
  pending->responder.respond(about ? read_about(GTK_ABOUT_DIALOG(about))
                                   : host::Json{{"error", "no About window"}});
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Both the version and the artifact folder are required; exit status 2 otherwise.
  if (argc < 3) return 2;
  const std::string version = argv[1];
  std::filesystem::path artifacts = argv[2];
  std::filesystem::create_directories(artifacts);

  test::PageRun run;
  run.label = "about window";
  run.files["/index.html"] = kPage;
  run.data_dir = artifacts / "webview";
  run.build_menu = shell::build_app_menu;
  run.on_menu_event = shell::on_menu_event;
  run.invoke = [](host::CommandRequest&& req) {
    // Only open_about is intercepted; every other command, report included, goes to the normal
    // dispatcher.
    if (req.name != "open_about") return shell::invoke_handler(std::move(req));
    if (!activate_menu_item("About BRENK")) {
      req.responder.respond(host::Json{{"error", "no About item in the application menu"}});
    } else {
      // The window maps once the X server has seen it; answer then.
      g_timeout_add(20, answer_when_mapped, new Pending{req.responder});
    }
    // Returning true tells the caller the request was taken, since it is answered here or later by
    // the timer.
    return true;
  };

  host::Json report = test::run_page(std::move(run));
  std::printf("about window report: %s\n", report.dump().c_str());
  // The run passes only if the name and the expected version match, the logo is not the
  // missing-image icon, and it is at least 64 pixels wide with pixels matching the program icon.
  bool ok = report.value("name", "") == "BRENK" && report.value("version", "") == version &&
            report.value("logo_icon_name", "?") != "image-missing" &&
            report.value("logo_width", 0) >= 64 && report.value("logo_is_program_icon", false);
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
