// The baseline for the start-up benchmark: the least GTK + WebKitGTK program that loads the same
// page from a custom scheme (files read from a folder) and marks the finished load on stderr.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

// The folder that serve() reads from. main sets it before the first load: the first argument, or
// "." when none is given.
static std::string g_root;

static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The root, or any path with no dot in it (e.g. "/settings"), gets index.html, so paths inside
  // the page load the same document.
  if (path.empty() || path == "/" || path.find('.') == std::string::npos) path = "/index.html";
  gchar* data = nullptr;
  gsize size = 0;
  // A file that cannot be read falls back to index.html. The path is reset so that the type chosen
  // below is text/html.
  if (!g_file_get_contents((g_root + path).c_str(), &data, &size, nullptr)) {
    g_file_get_contents((g_root + "/index.html").c_str(), &data, &size, nullptr);
    path = "/index.html";
  }
  const char* type = g_str_has_suffix(path.c_str(), ".js")     ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".json") ? "application/json"
                                                               : "text/html";
  // The stream takes the buffer and frees it with g_free once it is done with it.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    // Flushed right away so the mark leaves the process when the load ends.
    std::fprintf(stderr, "brenk: load finished\n");
    std::fflush(stderr);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_root = argc > 1 ? argv[1] : ".";
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "brenk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brenk");
  // The scheme is marked secure and CORS-enabled, and its handler registered, before any view
  // loads from this context.
  webkit_web_context_register_uri_scheme(context, "brenk", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  // The view is made with this context, so its loads use the scheme handler and the security
  // settings above.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brenk://localhost/index.html");
  gtk_widget_show_all(window);
  // Runs until the window is destroyed, because "destroy" quits the loop.
  gtk_main();
  return 0;
}
