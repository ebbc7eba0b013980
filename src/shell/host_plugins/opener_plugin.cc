// The opener plugin: hands addresses and files to the system's default handlers.
//   open_url {url, with?}: opens an address whose text the "opener" scope allows. Choosing the
//     program (`with`) is refused: the page may not pick what runs.
//   reveal_item_in_dir {path} or {paths: [path]}: shows existing files in the file manager.
//   open_path {path, with?}: opens an existing file (the access rules keep it from the page).
// Its page script sends new-window and modified clicks on outside links to open_url.
#include <filesystem>

#include "config/access_rules.h"
#include "config/built_in_config.h"
#include "host/command_args.h"
#include "platform/platform.h"
#include "shell/host_plugins/opener_script.h"
#include "shell/plugins.h"

namespace brenk::shell {

namespace {

using host::fail;
using host::Json;
using host::PluginCall;

// False (after answering) when the page asked for a particular program.
bool no_program_chosen(PluginCall& call) {
  auto with = host::optional_text_arg(call.request, "with");
  if (!with) {
    fail(call, with.error);
    return false;
  }
  if (*with) {
    fail(call,
         host::invalid_args(call.request.name, "with", "choosing the program is not allowed"));
    return false;
  }
  return true;
}

// The absolute paths of existing files in `path` or `paths`, or none after answering the error.
std::optional<std::vector<std::filesystem::path>> existing_paths(PluginCall& call) {
  std::vector<std::string> texts;
  if (!call.request.raw() && std::get<Json>(call.request.body).is_object() &&
      std::get<Json>(call.request.body).contains("paths")) {
    const Json& list = std::get<Json>(call.request.body)["paths"];
    if (!list.is_array() || list.empty()) {
      fail(call, host::invalid_args(call.request.name, "paths", "expected a list of paths"));
      return std::nullopt;
    }
    for (const auto& v : list) {
      if (!v.is_string()) {
        fail(call, host::invalid_args(call.request.name, "paths", "expected a list of paths"));
        return std::nullopt;
      }
      texts.push_back(v.get<std::string>());
    }
  } else {
    auto path = host::text_arg(call.request, "path");
    if (!path) {
      fail(call, path.error);
      return std::nullopt;
    }
    texts.push_back(*path);
  }
  std::vector<std::filesystem::path> out;
  for (const auto& text : texts) {
    std::filesystem::path p(text);
    std::error_code ec;
    if (!p.is_absolute() || !std::filesystem::exists(p, ec)) {
      fail(call, "the path does not exist: " + text);
      return std::nullopt;
    }
    out.push_back(p.lexically_normal());
  }
  return out;
}

platform::Desktop* desktop(PluginCall& call) {
  auto* d = platform::current().desktop.get();
  if (!d) fail(call, "no desktop to open things with");
  return d;
}

}  // namespace

host::Plugin opener_plugin() {
  host::Plugin p{"opener", {}};
  p.page_script = opener_page_script();
  p.commands["open_url"] = [](PluginCall& call) {
    auto url = host::text_arg(call.request, "url");
    if (!url) return fail(call, url.error);
    if (!no_program_chosen(call)) return;
    const config::AccessRules* rules = call.app.config().access;
    if (!rules || !config::opener_url_allowed(*rules, *url))
      return fail(call, config::open_url_not_allowed_text(*url));
    auto* d = desktop(call);
    if (!d) return;
    d->open(*url);
    host::answer(call, Json(nullptr));
  };
  p.commands["reveal_item_in_dir"] = [](PluginCall& call) {
    auto paths = existing_paths(call);
    if (!paths) return;
    auto* d = desktop(call);
    if (!d) return;
    for (const auto& path : *paths) d->reveal(path);
    host::answer(call, Json(nullptr));
  };
  p.commands["open_path"] = [](PluginCall& call) {
    if (!no_program_chosen(call)) return;
    auto paths = existing_paths(call);
    if (!paths) return;
    auto* d = desktop(call);
    if (!d) return;
    d->open(paths->front().string());
    host::answer(call, Json(nullptr));
  };
  return p;
}

}  // namespace brenk::shell
