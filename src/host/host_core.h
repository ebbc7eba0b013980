// The backend-independent part of the host: serving the page's files, checking and routing the
// page's calls (own commands, plugins behind the access rules) and the page's events. Each
// window backend owns one and feeds it what arrives from its web view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/answer_pulls.h"
#include "host/answer_tickets.h"
#include "host/asset_chain.h"
#include "host/backend.h"
#include "host/call_ledger.h"
#include "host/event_hub.h"

namespace brenk::host {

inline constexpr std::string_view kInvokeKeyHeader = "x-brenk-invoke-key";

class HostCore {
 public:
  // `config` must outlive the core. Core plugins come first, then the builder's, in order.
  HostCore(HostBuilder builder, const config::BuiltInConfig& config,
           std::shared_ptr<const config::AssetProvider> assets);

  // The application handle the backend implements; set once before any call or event.
  void attach(App& app) { app_ = &app; }
  App& app() const { return *app_; }
  const Handlers& handlers() const { return handlers_; }
  const config::BuiltInConfig& config() const { return config_; }
  const std::string& invoke_key() const { return invoke_key_; }
  // The origins of the application's own pages: the own scheme's, and the development origin
  // where the build allows it.
  const std::vector<std::string>& own_origins() const { return own_origins_; }
  bool is_own_origin(std::string_view origin) const;
  // Whether a document's address lies on one of the own origins.
  bool is_own_page(std::string_view url) const;
  const config::AssetProvider& assets() const { return *assets_; }

  // A page file for a request of the web view.
  AssetResult serve(std::string_view url) const { return serve_asset(*assets_, url); }

  // A page call as the transport delivered it. A call from a frame that is not of an own origin,
  // one without the run's invoke key and one whose arguments nest deeper than
  // kMaxArgumentDepth are refused before anything runs. A call with the page's id of it (empty:
  // none given) runs only the first time the id comes (see CallLedger). A call is cancelled when
  // its page goes, but for a `keepalive` one (a request the page sends as it goes), which is
  // carried to its end; keepalive calls not answered yet hold at most kMaxKeepaliveBytes of
  // payload together, and one beyond is refused (keepalive_full()). Main thread; exactly one
  // answer through the request's responder.
  void handle_call(std::string_view key, CommandRequest&& req, std::string_view call_id = {},
                   bool keepalive = false);
  // A call whose key was checked: plugin commands behind the access rules, else own commands.
  void route(CommandRequest&& req);

  // Sends an event to the page listeners, of one web view when `target` is given. Any thread.
  void emit(const std::string& event, const Json& payload,
            std::optional<std::string> target = std::nullopt);
  // Runs the deliveries now. Main thread.
  void deliver(const std::string& event, const Json& payload,
               const std::optional<std::string>& target);

  EventHub& events() { return events_; }

  // Large answers of message calls waiting to be fetched. Main thread.
  AnswerTickets& tickets() { return tickets_; }

  // The page of the main web view has gone (another document took its place, or its web process
  // ended): its calls still waiting for their answer are cancelled, the answers held for it are
  // dropped, its pulls end and the plugins' `on_page_gone` run. Main thread.
  void page_gone();
  // How many times the page has gone: a call made under an older count was the old page's.
  std::uint64_t page_count() const { return page_count_; }
  // The bytes a ticket holds, once, for the own pages with the run's key; else an error that
  // leaves the ticket in place. Main thread.
  Answer redeem_ticket(std::string_view key, Origin origin, std::string_view ticket);
  // Streamed answers of redeemed tickets that the page takes in pieces; they end with the page.
  // Main thread.
  AnswerPulls& pulls() { return pulls_; }
  // The next piece of a pull, for the own pages with the run's key; else the refusal as the
  // answer's error, the pull left in place. Main thread.
  void pull_piece(std::string_view key, Origin origin, std::uint64_t pull, AnswerPulls::Give give);

  // The plugins' page scripts, in registration order.
  std::vector<std::string> page_scripts() const;
  // Tells the plugins that the windows exist / are about to go away (the latter once). Main thread.
  void windows_ready();
  void before_exit();

 private:
  void route_plugin(CommandRequest&& req);
  // Cancels the call when the page goes before its answer.
  void watch_page_call(const Responder& responder);
  // Runs one hook of every plugin that has it, in registration order.
  void run_plugin_hooks(PluginHook Plugin::*hook);
  // Counts a keepalive call's payload until it answers; false when it was refused.
  bool hold_keepalive(CommandRequest& req);
  // Why a caller may not take held answers, if it may not.
  std::optional<std::string> refuse_answer_taker(std::string_view key, Origin origin) const;

  std::string invoke_key_;
  Handlers handlers_;
  std::map<std::string, Plugin, std::less<>> plugins_;
  const config::BuiltInConfig& config_;
  std::vector<std::string> own_origins_;
  std::shared_ptr<const config::AssetProvider> assets_;
  EventHub events_;
  AnswerTickets tickets_;
  AnswerPulls pulls_;
  CallLedger calls_;
  std::vector<Responder::Watch> page_calls_;  // of the current page; answered ones go at times
  std::size_t page_calls_pruned_at_ = 0;
  // The payload bytes of the keepalive calls not answered yet; answers come on any thread.
  std::shared_ptr<std::atomic<std::size_t>> keepalive_bytes_ =
      std::make_shared<std::atomic<std::size_t>>(0);
  std::uint64_t page_count_ = 0;
  App* app_ = nullptr;
  std::vector<std::string> plugin_order_;
  bool exited_ = false;
};

// "Command {name} not found" and "Command {name} not allowed by ACL".
std::string command_not_found(std::string_view name);
std::string command_not_allowed(std::string_view name);
// Arrays and objects in a call's arguments may nest this deep, far beyond any real page's.
inline constexpr std::size_t kMaxArgumentDepth = 512;
std::string too_deep_arguments(std::string_view name);
// What keepalive calls not answered yet may hold of payload together, as browsers bound the
// bodies of keepalive requests in flight.
inline constexpr std::size_t kMaxKeepaliveBytes = 64 << 10;
std::string keepalive_full();
// The answer to a call without the run's invoke key.
inline constexpr std::string_view kBadInvokeKey = "invalid invoke key";
// The answer to a ticket that is unknown, was fetched already or has expired.
inline constexpr std::string_view kUnknownTicket = "unknown answer ticket";

}  // namespace brenk::host
