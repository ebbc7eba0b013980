/*
 * Checks and routes the page's calls on the main thread. `handle_call` refuses foreign origins,
 * wrong keys, repeated call ids and over-deep arguments. It then either counts a keepalive payload
 * or watches the call so that `page_gone` can cancel it, and hands the call to `route`. `route`
 * sends `plugin:` names through the access rules to `route_plugin`, and everything else to the
 * application's invoke handler. Plugins sit in a name-keyed map, and a separate registration-order
 * list drives hooks and page scripts. Events are posted through the attached App so that delivery
 * to web views happens on the main thread.
 */
#include "host/host_core.h"

#include <algorithm>
#include <exception>

#include "common/json_depth.h"
#include "common/json_text.h"
#include "config/built_in_config.h"
#include "host/core/core_plugins.h"

namespace brenk::host {

namespace {

// Plugin command names have the form `plugin:<plugin>|<command>`, so `plugin:notes|save` looks up
// command `save` of plugin `notes`.
constexpr std::string_view kPluginPrefix = "plugin:";

// Compares without stopping early, so answer times say nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
std::string command_not_allowed(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}
// With kMaxKeepaliveBytes at 64 << 10, this reads "... at most 65536 bytes together".
std::string keepalive_full() {
  return "keepalive requests in flight may hold at most " + std::to_string(kMaxKeepaliveBytes) +
         " bytes together";
}
std::string too_deep_arguments(std::string_view name) {
  return "the arguments of " + std::string(name) + " nest deeper than " +
         std::to_string(kMaxArgumentDepth) + " levels";
}

// The pull queue posts through `app_`, so `attach` must have run before any pull schedules work.
HostCore::HostCore(HostBuilder builder, const config::BuiltInConfig& config,
                   std::shared_ptr<const config::AssetProvider> assets)
    : invoke_key_(std::move(builder.invoke_key)),
      handlers_(std::move(builder.handlers)),
      config_(config),
      own_origins_{std::string(kOwnOrigin)},
      assets_(assets ? std::move(assets) : std::make_shared<config::EmptyAssetProvider>()),
      pulls_([this](std::function<void()> fn) { app_->run_on_main(std::move(fn)); }) {
  auto add = [this](Plugin&& plugin) {
    // A plugin registered twice keeps its first registration.
    std::string name = plugin.name;
    // The name is copied before `emplace` moves the plugin. Only a newly inserted name joins
    // `plugin_order_`, so each name appears there once.
    if (plugins_.emplace(name, std::move(plugin)).second) plugin_order_.push_back(name);
  };
  // Core plugins go in first, so a builder plugin that reuses a core plugin's name is ignored.
  for (auto& plugin : core_plugins(*this)) add(std::move(plugin));
  for (auto& plugin : builder.plugins) add(std::move(plugin));
  if (!config.dev_origin.empty()) own_origins_.push_back(config.dev_origin);
}

bool HostCore::is_own_origin(std::string_view origin) const {
  for (const auto& own : own_origins_) {
    if (origin == own) return true;
  }
  return false;
}

bool HostCore::is_own_page(std::string_view url) const {
  for (const auto& own : own_origins_) {
    if (url.starts_with(own) && url.substr(own.size()).starts_with('/')) return true;
  }
  return false;
}

std::vector<std::string> HostCore::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& name : plugin_order_) {
    // Every name in `plugin_order_` was inserted into `plugins_` by the constructor, so `find`
    // does not come back empty here.
    const Plugin& p = plugins_.find(name)->second;
    if (!p.page_script.empty()) scripts.push_back(p.page_script);
  }
  return scripts;
}

// The member pointer picks which hook runs. Plugins that leave that hook empty are skipped.
void HostCore::run_plugin_hooks(PluginHook Plugin::*hook) {
  for (const auto& name : plugin_order_) {
    const Plugin& p = plugins_.find(name)->second;
    if (p.*hook) (p.*hook)(*app_);
  }
}

void HostCore::windows_ready() { run_plugin_hooks(&Plugin::on_windows_ready); }

void HostCore::before_exit() {
  // The flag makes the `on_exit` hooks run only once, however often this is called.
  if (exited_) return;
  exited_ = true;
  run_plugin_hooks(&Plugin::on_exit);
}

void HostCore::handle_call(std::string_view key, CommandRequest&& req, std::string_view call_id,
                           bool keepalive) {
  // Every grant is for the own pages, and only they are given the key.
  if (req.origin != Origin::Local) {
    req.responder.respond(error_answer(command_not_allowed(req.name)));
    return;
  }
  // An empty run key refuses every call, so a key that was never set cannot be matched by an empty
  // header.
  if (invoke_key_.empty() || !same_key(key, invoke_key_)) {
    req.responder.respond(error_answer(std::string(kBadInvokeKey)));
    return;
  }
  // A call the page sent once more because its channel failed runs only if it did not before.
  if (!call_id.empty() && !calls_.admit(call_id, req.responder)) {
    // A repeat that waits for the call's answer ends with the page, like the call.
    if (!req.responder.answered()) watch_page_call(req.responder);
    // Returning here keeps a resent call from reaching its handler a second time.
    return;
  }
  // Bodies copy and write arguments recursively; a deep enough nesting would end the process.
  if (const Json* args = std::get_if<Json>(&req.body);
      args && json_depth_exceeds(*args, kMaxArgumentDepth)) {
    req.responder.respond(error_answer(too_deep_arguments(req.name)));
    return;
  }
  if (keepalive) {
    // `hold_keepalive` has already answered the refused call.
    if (!hold_keepalive(req)) return;
  } else {
    // Keepalive calls are not watched, so `page_gone` does not cancel them.
    watch_page_call(req.responder);
  }
  route(std::move(req));
}

void HostCore::watch_page_call(const Responder& responder) {
  // Watched until answered, so that the page's going cancels it.
  if (page_calls_.size() >= 2 * page_calls_pruned_at_ + 64) {
    std::erase_if(page_calls_, [](const Responder::Watch& w) { return w.done(); });
    page_calls_pruned_at_ = page_calls_.size();
  }
  page_calls_.push_back(responder.watch());
}

bool HostCore::hold_keepalive(CommandRequest& req) {
  const auto* bytes = std::get_if<Bytes>(&req.body);
  // A JSON body is measured by the length of its serialised text.
  std::size_t size = bytes ? bytes->size() : json_text(std::get<Json>(req.body)).size();
  // Only this thread adds, so the sum checked is never exceeded.
  if (size > kMaxKeepaliveBytes - std::min(kMaxKeepaliveBytes, keepalive_bytes_->load())) {
    req.responder.respond(error_answer(keepalive_full()));
    return false;
  }
  *keepalive_bytes_ += size;
  // Counted until the answer, or until nothing holds the call any more.
  std::shared_ptr<void> held(nullptr, [count = keepalive_bytes_, size](void*) { *count -= size; });
  // The null-pointer `shared_ptr` carries only a deleter. It returns `size` to the count once,
  // either when the answer resets it or when the last copy of the wrapping responder goes
  // unanswered.
  Responder inner = req.responder;
  req.responder = Responder(
      [inner, held = std::move(held)](Answer answer) mutable {
        held.reset();
        inner.respond(std::move(answer));
      },
      inner.takes_streams());
  return true;
}

void HostCore::page_gone() {
  // The count rises first, so calls made before this point carry an older count.
  ++page_count_;
  // The watch list is taken and emptied before any cancel runs. The loop works on its own copy,
  // and `page_calls_` starts fresh for the next page.
  auto calls = std::move(page_calls_);
  page_calls_.clear();
  page_calls_pruned_at_ = 0;
  for (const auto& call : calls) call.cancel();
  tickets_.drop_all();
  pulls_.drop_all("the page has gone");
  run_plugin_hooks(&Plugin::on_page_gone);
}

std::optional<std::string> HostCore::refuse_answer_taker(std::string_view key,
                                                         Origin origin) const {
  if (origin != Origin::Local) return command_not_allowed("answer ticket");
  if (invoke_key_.empty() || !same_key(key, invoke_key_)) return std::string(kBadInvokeKey);
  return std::nullopt;
}

Answer HostCore::redeem_ticket(std::string_view key, Origin origin, std::string_view ticket) {
  if (auto refused = refuse_answer_taker(key, origin)) return error_answer(std::move(*refused));
  // `take` removes the ticket, so a second redeem of the same ticket gets kUnknownTicket.
  if (auto answer = tickets_.take(ticket)) return std::move(*answer);
  return error_answer(std::string(kUnknownTicket));
}

void HostCore::pull_piece(std::string_view key, Origin origin, std::uint64_t pull,
                          AnswerPulls::Give give) {
  if (auto refused = refuse_answer_taker(key, origin)) {
    // A refusal arrives as an Error piece carrying the reason; the pull itself is left untouched.
    give({AnswerPulls::Piece::Kind::Error, {}, std::move(*refused), std::nullopt});
    return;
  }
  pulls_.next(pull, std::move(give));
}

void HostCore::route(CommandRequest&& req) {
  req.app = app_;
  if (req.name.starts_with(kPluginPrefix)) {
    route_plugin(std::move(req));
    return;
  }
  Responder responder = req.responder;
  // `route` can be called without `handle_call`, so the origin check is repeated here.
  if (req.origin != Origin::Local) {
    // The own commands answer only the application's own pages.
    responder.respond(error_answer(command_not_allowed(req.name)));
    return;
  }
  // The name is copied because `req` is moved into the handler, and the not-found text still needs
  // it.
  std::string name = req.name;
  answer_failures(responder, [&] {
    // A missing handler and a handler that returns false both mean "not found".
    if (!handlers_.invoke || !handlers_.invoke(std::move(req))) {
      responder.respond(error_answer(command_not_found(name)));
    }
  });
}

void HostCore::route_plugin(CommandRequest&& req) {
  Responder responder = req.responder;
  // Requests without a web view are checked against the rules with empty labels.
  std::string window = req.webview ? req.webview->window_label() : "";
  std::string webview = req.webview ? req.webview->label() : "";
  const config::AccessRules* rules = config_.access;
  // Without access rules, every plugin command is refused.
  auto grants = rules ? config::admit(*rules, req.name, window, webview, req.origin) : std::nullopt;
  if (!grants) {
    responder.respond(error_answer(command_not_allowed(req.name)));
    return;
  }
  std::string_view rest = std::string_view(req.name).substr(kPluginPrefix.size());
  // A name without `|` finds no command and is answered "not found".
  auto bar = rest.find('|');
  const PluginCommand* command = nullptr;
  if (bar != std::string_view::npos) {
    auto plugin = plugins_.find(rest.substr(0, bar));
    if (plugin != plugins_.end()) {
      auto it = plugin->second.commands.find(std::string(rest.substr(bar + 1)));
      if (it != plugin->second.commands.end()) command = &it->second;
    }
  }
  // A registered but empty command function counts as not found.
  if (!command || !*command) {
    responder.respond(error_answer(command_not_found(req.name)));
    return;
  }
  // Collects the scopes of the grants that carry one, in the order the rules returned them.
  std::vector<std::uint64_t> scopes;
  for (const auto* grant : *grants) {
    if (grant->scope) scopes.push_back(*grant->scope);
  }
  // `req` is moved into the call here, which is why the responder was copied earlier.
  PluginCall call{std::move(req), *app_, std::move(scopes)};
  answer_failures(responder, [&] { (*command)(call); });
}

void HostCore::emit(const std::string& event, const Json& payload,
                    std::optional<std::string> target) {
  // The event, payload and target are copied into the task, so the caller's arguments need not
  // outlive this call on any thread.
  app_->run_on_main(
      [this, event, payload, target = std::move(target)] { deliver(event, payload, target); });
}

void HostCore::deliver(const std::string& event, const Json& payload,
                       const std::optional<std::string>& target) {
  for (const auto& d : events_.deliveries(event, payload, target)) {
    // Deliveries to web views the App no longer knows are skipped.
    if (auto view = app_->webview(d.webview)) view->evaluate_script(d.script);
  }
}

}  // namespace brenk::host
