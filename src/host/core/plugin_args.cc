/*
 * Reads arguments from a request's JSON body, picks the window a query targets, builds the shared
 * error texts, and makes groups whose every command refuses with a reason.
 */
#include "host/core/plugin_args.h"

#include "host/command_args.h"

namespace brenk::host {

const Json* find_arg(const CommandRequest& req, std::string_view key) {
  if (req.raw()) return nullptr;
  const Json& body = std::get<Json>(req.body);
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  // A key set to JSON null counts as absent, so optional arguments may be sent as null.
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> target_window(PluginCall& call) {
  auto label = host::optional_text_arg(call.request, "label");
  if (!label) {
    fail(call, label.error);
    return std::nullopt;
  }
  if (*label) return **label;
  // With no label, the caller web view's window is meant; a call with no web view falls back to
  // "main".
  return call.request.webview ? call.request.webview->window_label() : std::string("main");
}

std::string window_not_found_text(std::string_view label) {
  return "window not found: " + std::string(label);
}

std::string not_supported_text(std::string_view command, std::string_view reason) {
  return std::string(command) + " is not supported on this platform: " + std::string(reason);
}

std::string invalid_resource_text(std::uint64_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

Plugin unsupported_group(std::string name, std::initializer_list<const char*> commands,
                         std::string reason) {
  Plugin p{std::move(name), {}};
  for (const char* command : commands) {
    // Each command keeps its own copy of the reason.
    p.commands[command] = [reason](PluginCall& call) {
      fail(call, not_supported_text(call.request.name, reason));
    };
  }
  return p;
}

}  // namespace brenk::host
