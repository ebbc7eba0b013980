// The "webview" group's queries beside the zoom level.
//   get_all_webviews: [{label, windowLabel}].
//   webview_position {label?}, webview_size {label?}: where the web view sits in its window
//     ({x, y}) and its size ({width, height}), physical pixels; default the calling web view.
//   internal_toggle_devtools {label?}: opens or closes the developer tools where the build has
//   them.
#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"

namespace brenk::host {

namespace {

// The web view a query is about, or null after answering the error.
std::shared_ptr<WebView> target_webview(PluginCall& call) {
  auto label = host::optional_text_arg(call.request, "label");
  if (!label) {
    fail(call, label.error);
    return nullptr;
  }
  std::shared_ptr<WebView> view = *label ? call.app.webview(**label) : call.request.webview;
  if (!view) fail(call, "web view not found: " + label->value_or(""));
  return view;
}

template <class Fn>
PluginCommand bounds_query(Fn fn) {
  return [fn](PluginCall& call) {
    auto view = target_webview(call);
    if (!view) return;
    auto bounds = view->bounds();
    if (!bounds) return fail(call, "the web view's bounds are not known");
    answer(call, fn(*bounds));
  };
}

}  // namespace

void add_webview_queries(Plugin& p) {
  p.commands["get_all_webviews"] = [](PluginCall& call) {
    Json list = Json::array();
    for (const auto& window : call.app.window_labels()) {
      if (auto view = call.app.webview(window)) {
        list.push_back(Json{{"label", view->label()}, {"windowLabel", view->window_label()}});
      }
    }
    answer(call, list);
  };
  p.commands["webview_position"] = bounds_query(
      [](const std::pair<PhysicalPoint, PhysicalSize>& b) { return point_json(b.first); });
  p.commands["webview_size"] = bounds_query(
      [](const std::pair<PhysicalPoint, PhysicalSize>& b) { return size_json(b.second); });
  p.commands["internal_toggle_devtools"] = [](PluginCall& call) {
    auto view = target_webview(call);
    if (!view) return;
    if (!view->toggle_devtools()) return fail(call, "this build has no developer tools");
    answer(call, nullptr);
  };
}

}  // namespace brenk::host
