#include "shell/files/print_request.h"

#include "host/app_slot.h"
#include "shell/commands.h"

namespace brenk::shell {

host::Answer queue_print(const std::shared_ptr<host::WebView>& webview, host::App* app) {
  // Only a window's own web view has a window to attach the dialog to.
  if (!webview || webview->label() != webview->window_label()) {
    return host::error_answer("the calling webview is not the webview of a window");
  }
  if (!app)
    return host::error_answer("failed to queue the print request: the event loop is not running");
  app->run_on_main([webview] { webview->print(); });
  return host::Json(nullptr);
}

void print_page(host::CommandRequest& req) {
  req.responder.respond(queue_print(req.webview, host::published_app()));
}

}  // namespace brenk::shell
