// The HTTP plugin: the page's fallback transport and its path for streamed responses, on the
// shared client. A resource-id protocol:
//   fetch {method, url, headers: [[name, value], ...], data: [byte, ...] | null} -> rid
//   fetch_send {rid} -> {status, statusText, url, headers, rid}, once the response head is in
//   fetch_read_body {rid} -> raw bytes: the next piece of the body followed by one marker byte,
//     1 when the body has ended, 0 when more follows
//   fetch_cancel {rid}, fetch_cancel_body {rid} -> null; abort the exchange and drop the rid
// Every command checks the request's address against the call's URL scopes first. The resources
// end with the page that made them, exchanges and connections with them.
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "config/access_rules.h"
#include "config/built_in_config.h"
#include "host/command_args.h"
#include "host/core/plugin_args.h"
#include "http/http_client.h"
#include "shell/net/net_fetch.h"
#include "shell/plugins.h"

namespace brenk::shell {

namespace {

using host::Json;
using host::PluginCall;

// Above this much unread body the client stops reading until the page catches up.
constexpr std::size_t kReadAhead = 1 << 20;

struct FetchResource {
  std::mutex mutex;
  http::HttpRequest request;  // until sent
  std::string url;
  http::HttpClient::Id exchange = 0;
  bool sent = false;
  std::optional<host::Responder> send_waiter;
  std::optional<host::Responder> read_waiter;
  host::Bytes unread;
  bool held = false;
  bool bodiless = false;  // a status whose body the page never reads
  bool done = false;
  std::optional<std::string> error;
};

class Resources {
 public:
  std::uint64_t add(std::shared_ptr<FetchResource> r) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_++;
    table_[id] = std::move(r);
    return id;
  }
  std::shared_ptr<FetchResource> find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : it->second;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    table_.erase(id);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return table_.size();
  }
  std::map<std::uint64_t, std::shared_ptr<FetchResource>> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(table_, {});
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::shared_ptr<FetchResource>> table_;
};

Resources& resources() {
  static Resources* r = new Resources();
  return *r;
}

const config::AccessRules& rules_of(PluginCall& call) {
  const auto* rules = call.app.config().access;
  return rules ? *rules : config::access_rules();
}

// Answers the scope refusal and returns false when the address is not admitted.
bool admitted(PluginCall& call, const std::string& url) {
  if (config::http_url_allowed(rules_of(call), call.scopes, url)) return true;
  host::fail(call, config::url_not_in_scope_text(url));
  return false;
}

// The resource named by the call's "rid", after the scope check; null when already answered.
std::shared_ptr<FetchResource> resource_of(PluginCall& call, std::uint64_t& rid) {
  auto id = host::u64_arg(call.request, "rid");
  if (!id) {
    host::fail(call, id.error);
    return nullptr;
  }
  rid = *id;
  auto r = resources().find(rid);
  if (!r) {
    host::fail(call, host::invalid_resource_text(rid));
    return nullptr;
  }
  return admitted(call, r->url) ? r : nullptr;
}

// Cookies the servers set, kept in memory for the process, as the host's plugin does.
std::shared_ptr<http::CookieJar> cookie_jar() {
  static auto* jar = new std::shared_ptr<http::CookieJar>(std::make_shared<http::CookieJar>());
  return *jar;
}

// The next piece of the body with its end marker. Called under the resource's lock. Only a body
// read to its end is marked as ended: a cut one ends with its error on the next read.
host::Bytes take_piece(FetchResource& r) {
  host::Bytes piece = std::move(r.unread);
  r.unread.clear();
  piece.push_back(r.done && !r.error ? 1 : 0);
  if (r.held) {
    r.held = false;
    http::shared_http_client().resume(r.exchange);
  }
  return piece;
}

void fetch(PluginCall& call) {
  const auto* body = std::get_if<Json>(&call.request.body);
  auto fail = [&](const std::string& text) { host::fail(call, text); };
  auto url = host::text_arg(call.request, "url");
  if (!url) return fail(url.error);
  auto method = host::optional_text_arg(call.request, "method");
  if (!method) return fail(method.error);
  if (!admitted(call, *url)) return;

  auto r = std::make_shared<FetchResource>();
  r->url = *url;
  r->request.url = *url;
  r->request.method = method->value_or("GET");
  if (body && body->contains("headers") && !(*body)["headers"].is_null()) {
    r->request.headers = parse_header_list((*body)["headers"].dump());
  }
  if (body && body->contains("data")) {
    auto data = request_body(Json((*body)["data"]));
    if (!data) return fail("request body unreadable");
    r->request.body = std::move(*data);
  }
  host::answer(call, Json(resources().add(std::move(r))));
}

void fetch_send(PluginCall& call) {
  std::uint64_t rid = 0;
  auto r = resource_of(call, rid);
  if (!r) return;
  http::HttpRequest request;
  {
    std::lock_guard lock(r->mutex);
    if (r->sent) {
      host::fail(call, "request already sent");
      return;
    }
    r->sent = true;
    r->send_waiter = call.request.responder;
    request = std::move(r->request);
  }
  // Read at the page's pace: limits on connecting and on time without progress, not on the
  // whole exchange. Redirects stay inside the call's scope, like the first address.
  request.stream = true;
  request.cookies = cookie_jar();
  request.check_redirect = [rules = &rules_of(call), scopes = call.scopes](
                               const std::string& to) -> std::optional<std::string> {
    if (config::http_url_allowed(*rules, scopes, to)) return std::nullopt;
    return config::url_not_in_scope_text(to);
  };
  http::ExchangeEvents events;
  events.on_head = [r, rid](const http::ResponseHead& head) {
    Json headers = Json::array();
    for (const auto& [n, v] : visible_headers(head.headers)) headers.push_back({n, v});
    std::lock_guard lock(r->mutex);
    r->bodiless = head.status == 101 || head.status == 103 || head.status == 204 ||
                  head.status == 205 || head.status == 304;
    if (!r->send_waiter) return;
    r->send_waiter->respond(Json{{"status", head.status},
                                 {"statusText", head.reason},
                                 {"url", head.url},
                                 {"headers", std::move(headers)},
                                 {"rid", rid}});
    r->send_waiter.reset();
  };
  events.on_data = [r](std::span<const std::uint8_t> piece) {
    std::lock_guard lock(r->mutex);
    r->unread.insert(r->unread.end(), piece.begin(), piece.end());
    if (r->read_waiter) {
      r->read_waiter->respond(take_piece(*r));
      r->read_waiter.reset();
    }
    r->held = r->unread.size() >= kReadAhead;
    return !r->held;
  };
  events.on_done = [r, rid](std::optional<std::string> error) {
    std::lock_guard lock(r->mutex);
    r->done = true;
    r->error = error;
    // A failed send and a body the page will not read leave nothing behind; the resource goes
    // before the answer, so the page never sees it still open.
    if (r->bodiless || r->send_waiter || r->read_waiter) resources().remove(rid);
    if (r->send_waiter) {
      r->send_waiter->respond(host::error_answer(error.value_or("no response")));
      r->send_waiter.reset();
    }
    if (r->read_waiter) {
      r->read_waiter->respond(error ? host::error_answer(*error) : take_piece(*r));
      r->read_waiter.reset();
    }
  };
  auto id = http::shared_http_client().start(std::move(request), std::move(events));
  std::lock_guard lock(r->mutex);
  r->exchange = id;
}

void fetch_read_body(PluginCall& call) {
  std::uint64_t rid = 0;
  auto r = resource_of(call, rid);
  if (!r) return;
  std::lock_guard lock(r->mutex);
  if (!r->sent || r->read_waiter) {
    host::fail(call, r->sent ? "body already being read" : "request not sent");
  } else if (!r->unread.empty() || (r->done && !r->error)) {
    if (r->done && !r->error) resources().remove(rid);
    call.request.responder.respond(take_piece(*r));
  } else if (r->done) {
    resources().remove(rid);
    host::fail(call, *r->error);
  } else {
    r->read_waiter = call.request.responder;
  }
}

void cancel(PluginCall& call) {
  std::uint64_t rid = 0;
  auto r = resource_of(call, rid);
  if (!r) return;
  resources().remove(rid);
  http::HttpClient::Id exchange;
  {
    std::lock_guard lock(r->mutex);
    exchange = r->exchange;
  }
  if (exchange) http::shared_http_client().cancel(exchange);
  host::answer(call, Json(nullptr));
}

// The page has gone, and every resource in the table was its own: the commands run on the main
// thread, as this does. Its calls still waiting are answered, though nobody hears them.
void close_all() {
  for (auto& [rid, r] : resources().take_all()) {
    http::HttpClient::Id exchange;
    std::optional<host::Responder> send_waiter, read_waiter;
    {
      std::lock_guard lock(r->mutex);
      exchange = r->exchange;
      send_waiter.swap(r->send_waiter);
      read_waiter.swap(r->read_waiter);
      host::Bytes().swap(r->unread);
    }
    // Its connection closes with it; `on_done` then finds nothing left to answer.
    if (exchange) http::shared_http_client().cancel(exchange);
    for (auto* waiter : {&send_waiter, &read_waiter}) {
      if (*waiter) (*waiter)->respond(host::error_answer("the page has gone"));
    }
  }
}

}  // namespace

std::size_t http_resources_open() { return resources().size(); }

host::Plugin http_plugin() {
  host::Plugin p{"http", {}};
  p.commands["fetch"] = fetch;
  p.commands["fetch_send"] = fetch_send;
  p.commands["fetch_read_body"] = fetch_read_body;
  p.commands["fetch_cancel"] = cancel;
  p.commands["fetch_cancel_body"] = cancel;
  p.on_page_gone = [](host::App&) { close_all(); };
  return p;
}

}  // namespace brenk::shell
