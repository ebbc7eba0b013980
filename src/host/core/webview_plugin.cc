// The "webview" group; for now only the zoom level, which the zoom shortcuts and the page's
// text-size setting use.
#include "host/command_args.h"
#include "host/core/core_plugins.h"

namespace brenk::host {

// get_all_webviews, webview_position, webview_size, internal_toggle_devtools (webview_queries.cc).
void add_webview_queries(Plugin& p);

Plugin webview_plugin(HostCore&) {
  Plugin p{"webview", {}};
  p.commands["set_webview_zoom"] = [](PluginCall& call) {
    auto& req = call.request;
    const Json* value = nullptr;
    if (!req.raw() && std::get<Json>(req.body).is_object()) {
      auto& body = std::get<Json>(req.body);
      if (auto it = body.find("value"); it != body.end()) value = &*it;
    }
    if (!value || !value->is_number()) {
      req.responder.respond(
          error_answer(host::invalid_args(req.name, "value", "expected a number")));
      return;
    }
    if (!req.webview || !req.webview->set_zoom(value->get<double>())) {
      req.responder.respond(error_answer("the web view's zoom could not be set"));
      return;
    }
    req.responder.respond(Json(nullptr));
  };
  add_webview_queries(p);
  return p;
}

}  // namespace brenk::host
