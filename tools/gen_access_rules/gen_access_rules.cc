// Build step: reads the permission catalogue and the main window's grant list, resolves every
// reference of the grant list through the catalogue, and writes one C++ file that holds the
// catalogue as constant tables and the finished access rules. Any inconsistency stops the build.
//
// gen_access_rules --catalogue=FILE --grants=FILE --service-base-url=URL --dev-origin=ORIGIN
//                  --out=FILE

#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/glob_pattern.h"
#include "config/url_pattern.h"

namespace {

using brenk::config::GlobPattern;
using brenk::config::UrlPattern;
using nlohmann::json;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// ---- The catalogue ----

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed, denied;
  std::optional<std::vector<std::string>> scope_allowed, scope_denied;  // "url" values
};

struct Plugin {
  std::string key;
  std::map<std::string, Permission> permissions;  // by identifier, byte order
  std::vector<std::string> default_set;           // stored order
};

using Catalogue = std::map<std::string, Plugin>;

std::string dashed(std::string name) {
  for (auto& c : name)
    if (c == '_') c = '-';
  return name;
}

std::optional<std::vector<std::string>> scope_urls(const json& entry, const char* field) {
  if (!entry.contains(field)) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& value : entry.at(field)) {
    if (!value.is_object() || value.size() != 1 || !value.contains("url") ||
        !value.at("url").is_string())
      fail(std::string("scope values must be {\"url\": text}: ") + value.dump());
    urls.push_back(value.at("url").get<std::string>());
  }
  return urls;
}

void add_permission(Plugin& plugin, Permission p) {
  static const std::regex kIdentifier("[a-z0-9]+(-[a-z0-9]+)*");
  if (!std::regex_match(p.identifier, kIdentifier))
    fail("bad permission identifier " + p.identifier);
  auto id = p.identifier;
  if (!plugin.permissions.emplace(id, std::move(p)).second)
    fail(plugin.key + " repeats permission " + id);
}

Catalogue load_catalogue(const json& doc) {
  static const std::regex kCommand("[a-z0-9]+(_[a-z0-9]+)*");
  Catalogue catalogue;
  for (const auto& [key, entry] : doc.at("plugins").items()) {
    Plugin plugin{key, {}, entry.at("default").get<std::vector<std::string>>()};
    for (const auto& command : entry.at("commands").get<std::vector<std::string>>()) {
      if (!std::regex_match(command, kCommand)) fail("bad command name " + command);
      add_permission(plugin,
                     {"allow-" + dashed(command), {command}, {}, std::nullopt, std::nullopt});
      add_permission(plugin,
                     {"deny-" + dashed(command), {}, {command}, std::nullopt, std::nullopt});
    }
    for (const auto& extra : entry.value("extra_permissions", json::array())) {
      add_permission(plugin,
                     {extra.at("identifier").get<std::string>(),
                      extra.at("commands_allowed").get<std::vector<std::string>>(),
                      extra.at("commands_denied").get<std::vector<std::string>>(),
                      scope_urls(extra, "scope_allowed"), scope_urls(extra, "scope_denied")});
    }
    catalogue.emplace(key, std::move(plugin));
  }
  // Default sets name existing permissions (or, for full references, existing entries) and
  // never a denial.
  for (const auto& [key, plugin] : catalogue) {
    for (const auto& member : plugin.default_set) {
      auto colon = member.rfind(':');
      const Plugin* owner = &plugin;
      std::string id = member;
      if (colon != std::string::npos) {
        auto it = catalogue.find(member.substr(0, colon));
        if (it == catalogue.end()) fail(key + " default set names unknown entry " + member);
        owner = &it->second;
        id = member.substr(colon + 1);
      }
      if (id != "default" && !owner->permissions.count(id))
        fail(key + " default set names unknown " + member);
      if (id.rfind("deny-", 0) == 0) fail(key + " default set names a denial " + member);
    }
  }
  return catalogue;
}

// ---- Resolving the grant list ----

struct Grant {
  std::vector<std::string> windows, webviews;
  std::optional<std::uint64_t> scope;
  bool operator==(const Grant&) const = default;
};

struct Scope {
  std::vector<std::string> allow, deny;
};

struct Rules {
  std::map<std::string, std::vector<Grant>> allowed, denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> plugin_scopes;
};

struct Settings {
  std::string service_base_url;
  std::string dev_origin;  // empty: not allowed in this build
};

class Resolver {
 public:
  Resolver(const Catalogue& catalogue, Rules& rules, std::vector<std::string> windows,
           std::vector<std::string> webviews)
      : catalogue_(catalogue),
        rules_(rules),
        windows_(std::move(windows)),
        webviews_(std::move(webviews)) {}

  // A reference "plugin-key:identifier"; `scope` is the grant's own scope for the commands it
  // allows.
  void resolve(const std::string& reference, const std::optional<Scope>& scope) {
    auto colon = reference.rfind(':');
    if (colon == std::string::npos) fail("reference without plugin key: " + reference);
    auto it = catalogue_.find(reference.substr(0, colon));
    if (it == catalogue_.end()) fail("unknown plugin key in " + reference);
    const Plugin& plugin = it->second;
    std::string id = reference.substr(colon + 1);
    if (id != "default") return apply(plugin, id, scope);
    for (const auto& member : plugin.default_set) {
      if (member.find(':') != std::string::npos)
        resolve(member, scope);
      else
        apply(plugin, member, scope);
    }
  }

 private:
  void apply(const Plugin& plugin, const std::string& id, const std::optional<Scope>& scope) {
    auto it = plugin.permissions.find(id);
    if (it == plugin.permissions.end()) fail("unknown permission " + plugin.key + ":" + id);
    const Permission& p = it->second;
    std::string name = plugin.key.rfind("core:", 0) == 0 ? plugin.key.substr(5) : plugin.key;
    for (const auto& command : p.allowed) {
      Grant grant{windows_, webviews_, std::nullopt};
      if (scope) {
        grant.scope = rules_.command_scopes.size() + 1;
        rules_.command_scopes.emplace(*grant.scope, *scope);
      }
      add(rules_.allowed["plugin:" + name + "|" + command], grant);
    }
    for (const auto& command : p.denied)
      add(rules_.denied["plugin:" + name + "|" + command], {windows_, webviews_, std::nullopt});
    auto& plugin_scope = rules_.plugin_scopes[name];
    if (p.scope_allowed)
      plugin_scope.allow.insert(plugin_scope.allow.end(), p.scope_allowed->begin(),
                                p.scope_allowed->end());
    if (p.scope_denied)
      plugin_scope.deny.insert(plugin_scope.deny.end(), p.scope_denied->begin(),
                               p.scope_denied->end());
    if (plugin_scope.allow.empty() && plugin_scope.deny.empty()) rules_.plugin_scopes.erase(name);
  }

  // Grants join as a union: the same grant twice is one grant.
  static void add(std::vector<Grant>& grants, const Grant& grant) {
    for (const auto& g : grants)
      if (g == grant) return;
    grants.push_back(grant);
  }

  const Catalogue& catalogue_;
  Rules& rules_;
  std::vector<std::string> windows_, webviews_;
};

std::string substitute(std::string text, const Settings& settings, bool& dropped) {
  auto replace = [&](const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      if (value.empty()) dropped = true;
      text.replace(at, name.size(), value);
    }
  };
  replace("${SERVICE_BASE_URL}", settings.service_base_url);
  replace("${DEV_ORIGIN}", settings.dev_origin);
  return text;
}

std::vector<std::string> scope_entries(const json& list, const Settings& settings) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    bool dropped = false;
    auto url = substitute(entry.at("url").get<std::string>(), settings, dropped);
    if (dropped) continue;  // names a setting this build leaves out
    if (!UrlPattern::compile(url)) fail("URL pattern cannot be read: " + url);
    out.push_back(url);
  }
  return out;
}

Rules resolve_grants(const Catalogue& catalogue, const json& doc, const Settings& settings) {
  Rules rules;
  auto origin = doc.at("origin").get<std::string>();
  if (origin != "local") fail("only local grants are supported, not " + origin);
  auto windows = doc.at("windows").get<std::vector<std::string>>();
  auto webviews = doc.at("webviews").get<std::vector<std::string>>();
  for (const auto& label : windows)
    if (!GlobPattern::compile(label)) fail("window label pattern does not compile: " + label);
  for (const auto& label : webviews)
    if (!GlobPattern::compile(label)) fail("web view label pattern does not compile: " + label);

  Resolver resolver(catalogue, rules, windows, webviews);
  for (const auto& item : doc.at("permissions")) {
    if (item.is_string()) {
      resolver.resolve(item.get<std::string>(), std::nullopt);
      continue;
    }
    Scope scope{scope_entries(item.value("allow", json::array()), settings),
                scope_entries(item.value("deny", json::array()), settings)};
    resolver.resolve(item.at("identifier").get<std::string>(), scope);
  }
  for (const auto& [name, scope] : rules.plugin_scopes)
    for (const auto* list : {&scope.allow, &scope.deny})
      for (const auto& pattern : *list)
        if (!GlobPattern::compile(pattern))
          fail("scope pattern of " + name + " does not compile: " + pattern);
  return rules;
}

// The base URL must be an https origin and nothing more: it is pasted in front of "/*".
std::string checked_base_url(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  auto parsed = brenk::config::parse_web_url(url);
  bool origin_only = parsed && url.find('/', 8) == std::string::npos &&
                     url.find_first_of("?#@") == std::string::npos;
  if (!origin_only || parsed->protocol != "https")
    fail("BRENK_SERVICE_BASE_URL must be an https origin such as https://brenk.app, not \"" + url +
         "\"");
  return url;
}

// ---- Writing C++ ----

std::string quoted(const std::string& s) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    } else {
      out << c;
    }
  }
  out << '"';
  return out.str();
}

// Collects every text list into one array and hands out spans over it.
class TextPool {
 public:
  std::string span(const std::vector<std::string>& texts) {
    if (texts.empty()) return "TextList()";
    auto at = texts_.size();
    texts_.insert(texts_.end(), texts.begin(), texts.end());
    return "TextList(kTexts + " + std::to_string(at) + ", " + std::to_string(texts.size()) + ")";
  }
  std::string optional_span(const std::optional<std::vector<std::string>>& texts) {
    return texts ? span(*texts) : "std::nullopt";
  }
  std::string array() const {
    std::string out = "constexpr std::string_view kTexts[] = {\n";
    for (const auto& t : texts_) out += "    " + quoted(t) + ",\n";
    return out + "};\n";
  }

 private:
  std::vector<std::string> texts_;
};

std::string string_list(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
  return out + "}";
}

std::string catalogue_code(const Catalogue& catalogue) {
  TextPool pool;
  std::string permissions = "constexpr PermissionRecord kPermissions[] = {\n";
  std::string plugins = "constexpr PluginPermissions kCatalogue[] = {\n";
  std::size_t index = 0;
  for (const auto& [key, plugin] : catalogue) {
    for (const auto& [id, p] : plugin.permissions) {
      permissions += "    {" + quoted(id) + ", " + pool.span(p.allowed) + ", " +
                     pool.span(p.denied) + ", " + pool.optional_span(p.scope_allowed) + ", " +
                     pool.optional_span(p.scope_denied) + "},\n";
    }
    plugins += "    {" + quoted(key) + ", PermissionSetRecord{\"default\", \"\", " +
               pool.span(plugin.default_set) +
               "}, std::span<const PermissionRecord>(kPermissions + " + std::to_string(index) +
               ", " + std::to_string(plugin.permissions.size()) + "), {}},\n";
    index += plugin.permissions.size();
  }
  return pool.array() + "\n" + permissions + "};\n\n" + plugins + "};\n";
}

std::string grants_code(const std::map<std::string, std::vector<Grant>>& map,
                        const std::string& target) {
  std::string out;
  for (const auto& [key, grants] : map) {
    out += "  " + target + "[" + quoted(key) + "] = {";
    for (const auto& g : grants) {
      out += "{Origin::Local, " + string_list(g.windows) + ", " + string_list(g.webviews) + ", " +
             (g.scope ? "std::uint64_t{" + std::to_string(*g.scope) + "}"
                      : std::string("std::nullopt")) +
             "}, ";
    }
    out += "};\n";
  }
  return out;
}

std::string rules_code(const Rules& rules) {
  std::string out = grants_code(rules.allowed, "r.allowed") + grants_code(rules.denied, "r.denied");
  for (const auto& [n, scope] : rules.command_scopes)
    out += "  r.command_scopes[" + std::to_string(n) + "] = {" + string_list(scope.allow) + ", " +
           string_list(scope.deny) + "};\n";
  for (const auto& [name, scope] : rules.plugin_scopes)
    out += "  r.plugin_scopes[" + quoted(name) + "] = {" + string_list(scope.allow) + ", " +
           string_list(scope.deny) + "};\n";
  return out;
}

std::string source(const Catalogue& catalogue, const Rules& rules) {
  return "// Generated by gen_access_rules from permission_catalogue.json and "
         "main_window_grants.json.\n"
         "// Do not edit.\n"
         "#include <cstdint>\n#include <optional>\n#include <span>\n#include <string_view>\n\n"
         "#include \"config/access/main_window_rules.h\"\n#include "
         "\"config/permission_catalogue.h\"\n\n"
         "namespace brenk::config {\n\nnamespace {\n" +
         catalogue_code(catalogue) +
         "}  // namespace\n\n"
         "std::span<const PluginPermissions> permission_catalogue() { return kCatalogue; }\n\n"
         "namespace access {\n\n"
         "const AccessRules& main_window_rules() {\n"
         "  static const AccessRules rules = [] {\n"
         "    AccessRules r;\n" +
         rules_code(rules) +
         "    return r;\n"
         "  }();\n"
         "  return rules;\n"
         "}\n\n"
         "}  // namespace access\n\n"
         "}  // namespace brenk::config\n";
}

json read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  return json::parse(in);
}

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (a.rfind("--", 0) != 0 || eq == std::string::npos) {
      std::cerr << "gen_access_rules: unexpected argument " << a << "\n";
      return 2;
    }
    args[a.substr(2, eq - 2)] = a.substr(eq + 1);
  }
  try {
    for (const char* name : {"catalogue", "grants", "service-base-url", "dev-origin", "out"})
      if (!args.count(name)) fail(std::string("missing --") + name + "=");
    Settings settings{checked_base_url(args["service-base-url"]), args["dev-origin"]};
    auto catalogue = load_catalogue(read_json(args["catalogue"]));
    auto rules = resolve_grants(catalogue, read_json(args["grants"]), settings);
    write(args["out"], source(catalogue, rules));
  } catch (const std::exception& e) {
    std::cerr << "gen_access_rules: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
