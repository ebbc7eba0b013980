// The process plugin: exit {code?} ends the process with that exit code (0 when absent);
// restart starts the program again and ends this process. Only restart is open to the page.
#include <limits>

#include "host/command_args.h"
#include "shell/plugins.h"

namespace brenk::shell {

host::Plugin process_plugin() {
  host::Plugin p{"process", {}};
  p.commands["exit"] = [](host::PluginCall& call) {
    const host::Json* code = nullptr;
    if (!call.request.raw() && std::get<host::Json>(call.request.body).is_object()) {
      const auto& body = std::get<host::Json>(call.request.body);
      if (auto it = body.find("code"); it != body.end() && !it->is_null()) code = &*it;
    }
    if (code && (!code->is_number_integer() ||
                 code->get<std::int64_t>() < std::numeric_limits<int>::min() ||
                 code->get<std::int64_t>() > std::numeric_limits<int>::max())) {
      host::fail(call, host::invalid_args(call.request.name, "code", "expected an integer"));
      return;
    }
    host::answer(call, host::Json(nullptr));
    call.app.exit(code ? static_cast<int>(code->get<std::int64_t>()) : 0);
  };
  p.commands["restart"] = [](host::PluginCall& call) {
    // The new copy is started here, so that a refusal reaches the caller; this process ends on
    // the next turn of the loop, after the answer has gone out.
    if (auto refused = call.app.restart()) {
      host::fail(call, *refused);
      return;
    }
    host::answer(call, host::Json(nullptr));
  };
  return p;
}

}  // namespace brenk::shell
