// The "path" group: POSIX path operations and the user's folders.
//   basename {path, ext?}, dirname {path}, extname {path}, is_absolute {path}, normalize {path}:
//     texts. join {paths: [text]} and resolve {paths: [text]}: lists of texts.
//   resolve_directory {directory, path?}: `directory` is the number the page's host client sends
//     for a base folder (1 Audio ... 23 Template) or its name ("AppData"); `path` is an optional
//     relative path inside it, which may not climb out with "..".

#include "config/built_in_config.h"
#include "host/command_args.h"
#include "host/core/core_plugins.h"
#include "host/core/path_rules.h"
#include "host/core/plugin_args.h"
#include "host/host_core.h"

namespace brenk::host {

namespace {

// The `paths` list, or the error answered.
std::optional<std::vector<std::string>> text_list(PluginCall& call, const char* key) {
  const Json* value = find_arg(call.request, key);
  if (value && value->is_array()) {
    std::vector<std::string> out;
    for (const auto& v : *value) {
      if (!v.is_string()) break;
      out.push_back(v.get<std::string>());
    }
    if (out.size() == value->size()) return out;
  }
  fail(call, value ? host::invalid_args(call.request.name, key, "expected a list of texts")
                   : host::missing_arg(call.request.name, key));
  return std::nullopt;
}

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// A one-path command: reads `path` and answers `fn(path)`, or `error` when that gives none.
template <class Fn>
PluginCommand on_path(Fn fn, std::string error) {
  return [fn, error](PluginCall& call) {
    auto path = host::text_arg(call.request, "path");
    if (!path) return fail(call, path.error);
    auto result = fn(*path, call);
    if (!result) return fail(call, error + ": " + *path);
    answer(call, *result);
  };
}

std::optional<paths::BaseDirectory> directory_arg(PluginCall& call) {
  const Json* value = find_arg(call.request, "directory");
  std::optional<paths::BaseDirectory> dir;
  // Unsigned values past the signed range come out negative here and name no folder anyway.
  if (value && value->is_number_integer() && value->get<std::int64_t>() > 0) {
    dir = paths::base_directory_from_number(static_cast<std::uint64_t>(value->get<std::int64_t>()));
  }
  if (value && value->is_string()) dir = paths::base_directory_from_name(value->get<std::string>());
  if (!dir) {
    fail(call, host::invalid_args(call.request.name, "directory",
                                  value ? "unknown base directory " + value->dump()
                                        : "missing required key directory"));
  }
  return dir;
}

}  // namespace

Plugin path_plugin(HostCore& core) {
  Plugin p{"path", {}};
  p.commands["normalize"] = on_path(
      [](const std::string& path, PluginCall&) { return std::optional(paths::normalize(path)); },
      "");
  p.commands["is_absolute"] = [](PluginCall& call) {
    auto path = host::text_arg(call.request, "path");
    if (!path) return fail(call, path.error);
    answer(call, paths::is_absolute(*path));
  };
  p.commands["basename"] = on_path(
      [](const std::string& path, PluginCall& call) -> std::optional<std::string> {
        const Json* ext = find_arg(call.request, "ext");
        return paths::basename(path,
                               ext && ext->is_string() ? ext->get<std::string>() : std::string());
      },
      "the path has no file name");
  p.commands["dirname"] =
      on_path([](const std::string& path, PluginCall&) { return paths::dirname(path); },
              "the path has no parent");
  p.commands["extname"] =
      on_path([](const std::string& path, PluginCall&) { return paths::extname(path); },
              "the path has no extension");
  p.commands["join"] = [](PluginCall& call) {
    if (auto parts = text_list(call, "paths")) answer(call, paths::join(*parts));
  };
  p.commands["resolve"] = [](PluginCall& call) {
    if (auto parts = text_list(call, "paths")) answer(call, paths::resolve(*parts, current_dir()));
  };
  const config::BuiltInConfig& cfg = core.config();
  p.commands["resolve_directory"] = [&cfg](PluginCall& call) {
    auto dir = directory_arg(call);
    if (!dir) return;
    auto sub = host::optional_text_arg(call.request, "path");
    if (!sub) return fail(call, sub.error);
    auto base = paths::resolve_base(*dir, paths::BaseFolders::current(cfg.identifier));
    if (!base) return fail(call, "the folder is not known on this system");
    if (!*sub || (*sub)->empty()) return answer(call, base->string());
    std::string rel = paths::normalize(**sub);
    if (paths::is_absolute(**sub) || rel == ".." || rel.starts_with("../")) {
      return fail(call, "the path must stay inside the folder: " + **sub);
    }
    answer(call, rel == "." || rel == "./" ? base->string() : paths::join({base->string(), rel}));
  };
  return p;
}

}  // namespace brenk::host
