/*
 * Runs one HTML page in a minimal WebKitGTK window and returns the text the page posts to its
 * "report" handler. run_bare_page registers several things before loading the page: the "bare"
 * scheme answered by serve, two reply handlers that echo strings through on_echo (one in the
 * page's world, one in the "bare-relay" world), the relay scripts that connect the two worlds, and
 * on_report. It then blocks in gtk_main. The Run on its stack reaches serve and on_report as user
 * data, so it has to outlive the main loop, which ends when the page reports or the timer fires.
 */
#include "bare_webview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace brenk::bench {

namespace {

// report stays empty until the page reports, which is how a time-out shows to the caller.
struct Run {
  std::string html;
  std::string report;
};

// Gives three answers: the POST body read back for "/echo", n zero bytes for "/bytes/n", and the
// page's html for any other path.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  GBytes* body = nullptr;
  const char* type = "text/html";
  if (path == "/echo") {
    std::vector<char> in;
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
      // Reads in 256 KiB pieces until the stream returns 0 at its end or a negative value on
      // error.
      char chunk[256 * 1024];
      for (gssize n; (n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
        in.insert(in.end(), chunk, chunk + n);
      g_object_unref(stream);
    }
    body = g_bytes_new(in.data(), in.size());
    type = "application/octet-stream";
  } else if (path.starts_with("/bytes/")) {
    // A download of the given size, as a host answer would be.
    std::size_t n = std::stoul(std::string(path.substr(7)));
    // substr(7) drops the "/bytes/" prefix, so "/bytes/1048576" asks for 1048576 bytes;
    // g_bytes_new_take takes ownership of the zeroed g_malloc0 block.
    body = g_bytes_new_take(g_malloc0(n), n);
    type = "application/octet-stream";
  } else {
    body = g_bytes_new(run->html.data(), run->html.size());
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(body)),
                                   type);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  // The message is turned to text and returned as a new string in the same context, so the page's
  // promise resolves with the string it sent; returning TRUE marks the message as handled.
  char* text = jsc_value_to_string(value);
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // A null text is stored as empty, which the caller cannot tell apart from a time-out.
  static_cast<Run*>(data)->report = text ? text : "";
  g_free(text);
  // Quitting here lets run_bare_page return as soon as the report arrives.
  gtk_main_quit();
}

// The least relay that keeps the handler out of the page's world, as the program does: the handler
// "echo_relayed" lives in a script world of its own, the page reaches it with a DOM event on its
// window and gets the reply with another (window.__relayed_post(text) -> Promise of the reply).
constexpr const char* kRelay = R"JS((function () {
  const handler = window.webkit.messageHandlers.echo_relayed;
  window.addEventListener("__bare_call", (e) => {
    const text = e.detail;
    e.preventDefault();
    e.stopImmediatePropagation();
    const at = text.indexOf(" ");
    const id = text.slice(0, at);
    handler.postMessage(text.slice(at + 1)).then((reply) =>
      window.dispatchEvent(new CustomEvent("__bare_reply", { detail: id + " " + reply })));
  }, true);
})();)JS";

// The page-world half of the relay: each call takes the next id, keeps its resolver in pending and
// sends "id text" as a cancelable "__bare_call" event, and kRelay answers with "__bare_reply"
// carrying "id reply". Both sides split only at the first space, so the payload itself may hold
// spaces; the first call with {"a":1} sends 1 {"a":1}.
constexpr const char* kRelayedPost = R"JS((function () {
  const pending = new Map();
  let next = 1;
  window.addEventListener("__bare_reply", (e) => {
    const text = e.detail;
    const at = text.indexOf(" ");
    const id = Number(text.slice(0, at));
    const done = pending.get(id);
    pending.delete(id);
    done(text.slice(at + 1));
  }, true);
  window.__relayed_post = (text) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    window.dispatchEvent(new CustomEvent("__bare_call", { detail: id + " " + text, cancelable: true }));
  });
})();)JS";

// A world name injects the script into that world and a null one into the page's own; both run in
// the top frame at document start, so the relay and window.__relayed_post exist before the page's
// module script runs.
void add_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string run_bare_page(const std::string& html, int timeout_seconds) {
  gtk_init(nullptr, nullptr);
  Run run{html, {}};
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_web_context_register_uri_scheme(context, "bare", serve, &run, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo_relayed", G_CALLBACK(on_echo),
                   nullptr);
  // Registered in the "bare-relay" world, so only kRelay, injected into that world, sees
  // echo_relayed; the page reaches it only through the events.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo_relayed",
                                                                         "bare-relay");
  add_script(content, kRelay, "bare-relay");
  add_script(content, kRelayedPost, nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), &run);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  guint timer = g_timeout_add_seconds(
      static_cast<guint>(timeout_seconds),
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  // On a time-out the timer callback has already removed its source by returning G_SOURCE_REMOVE,
  // so it is removed here only when a report came in.
  if (!run.report.empty()) g_source_remove(timer);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
  return run.report;
}

}  // namespace brenk::bench
