// The "event" group: the page's listeners and the page's own emits.
#include <optional>
#include <string>

#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/host_core.h"

namespace brenk::host {

namespace {

// Unlike find_arg, a key present with JSON null is returned as that element; a raw body, a
// non-object body or an absent key all give the function-local static null.
const Json& arg(const CommandRequest& req, const char* key) {
  static const Json kNull;
  if (req.raw()) return kNull;
  const Json& body = std::get<Json>(req.body);
  if (!body.is_object()) return kNull;
  auto it = body.find(key);
  return it == body.end() ? kNull : *it;
}

// The event name, or the error answered.
std::optional<std::string> event_name(PluginCall& call) {
  auto event = host::text_arg(call.request, "event");
  if (!event) {
    // The error is answered here, so each command only returns when this gives none.
    call.request.responder.respond(error_answer(event.error));
    return std::nullopt;
  }
  if (!valid_event_name(*event)) {
    call.request.responder.respond(error_answer(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    return std::nullopt;
  }
  return *event;
}

// A target is a web view label, given as text or as an object with a "label".
std::optional<std::string> target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    auto it = target.find("label");
    // An object counts only when its label is text; a number, an array or a label of another type
    // gives none, and emit_to then answers invalid args.
    if (it != target.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

Plugin event_plugin(HostCore& core) {
  Plugin p{"event", {}};
  p.commands["listen"] = [&core](PluginCall& call) {
    auto event = event_name(call);
    if (!event) return;
    auto handler = host::u64_arg(call.request, "handler");
    if (!handler) {
      call.request.responder.respond(error_answer(handler.error));
      return;
    }
    // Without a calling web view the listener is registered under the empty label.
    std::string webview = call.request.webview ? call.request.webview->label() : "";
    auto id = core.events().listen(*event, webview, static_cast<std::int64_t>(*handler));
    // The answer is the hub's listener id, which unlisten takes back as eventId.
    call.request.responder.respond(Json(id));
  };
  p.commands["unlisten"] = [&core](PluginCall& call) {
    auto event = event_name(call);
    if (!event) return;
    auto id = host::u64_arg(call.request, "eventId");
    if (!id) {
      call.request.responder.respond(error_answer(id.error));
      return;
    }
    // The hub's result, if any, is not checked; this path answers null.
    core.events().unlisten(*event, *id);
    call.request.responder.respond(Json(nullptr));
  };
  p.commands["emit"] = [&core](PluginCall& call) {
    auto event = event_name(call);
    if (!event) return;
    // An absent payload is emitted as JSON null.
    core.emit(*event, arg(call.request, "payload"));
    call.request.responder.respond(Json(nullptr));
  };
  p.commands["emit_to"] = [&core](PluginCall& call) {
    auto event = event_name(call);
    if (!event) return;
    auto target = target_label(arg(call.request, "target"));
    if (!target) {
      call.request.responder.respond(error_answer(
          host::invalid_args(call.request.name, "target", "expected a web view label")));
      return;
    }
    // Same as emit, but with the target label as a third argument.
    core.emit(*event, arg(call.request, "payload"), *target);
    call.request.responder.respond(Json(nullptr));
  };
  return p;
}

}  // namespace brenk::host
