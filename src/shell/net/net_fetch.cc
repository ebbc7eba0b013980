// The network bridge: the page's calls to the service go out through the shared HTTP client and
// come back as one framed buffer (length, JSON head, body).
#include "shell/net/net_fetch.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "common/env.h"
#include "common/json_text.h"
#include "host/app.h"
#include "shell/commands.h"
#include "shell/text_helpers.h"
#include "webota/launch_log.h"

namespace brenk::net {

namespace {

// Bounds what a declared Content-Length may make us reserve up front.
constexpr std::int64_t kMaxReserve = 64 << 20;

bool starts_with_base(std::string_view url, const std::string& base) {
  return !base.empty() && url.size() > base.size() && url.starts_with(base) &&
         url[base.size()] == '/';
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// One call in flight: what the client's events need to answer it.
struct Call {
  host::Responder responder;
  bool logging = false;
  std::string fn;
  std::chrono::steady_clock::time_point start;
  bool got_head = false;
  long status = 0;
  std::size_t prefix = 0;  // 4 + N
  host::Bytes reply;
};

}  // namespace

bool bridge_url_allowed(const config::BuiltInConfig& config, std::string_view url) {
  return starts_with_base(url, config.service_base_url) || starts_with_base(url, config.dev_origin);
}

http::HeaderList parse_header_list(std::string_view decoded) {
  auto json = host::Json::parse(decoded, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return {};
  http::HeaderList out;
  out.reserve(json.size());
  for (const auto& pair : json) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return {};
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

std::optional<host::Bytes> request_body(std::variant<host::Json, host::Bytes>&& body) {
  if (auto* raw = std::get_if<host::Bytes>(&body)) return std::move(*raw);
  const auto& json = std::get<host::Json>(body);
  if (json.is_null()) return host::Bytes{};
  return host::bytes_from_json(json);
}

std::optional<std::uint64_t> declared_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string function_name(std::string_view url) {
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

http::HeaderList visible_headers(const http::HeaderList& headers) {
  http::HeaderList out;
  for (const auto& [name, value] : headers) {
    if (http::valid_header_name(name) && shell::is_header_text(value))
      out.emplace_back(name, value);
  }
  return out;
}

std::string reply_head(const http::ResponseHead& head) {
  host::Json pairs = host::Json::array();
  for (const auto& [name, value] : visible_headers(head.headers)) pairs.push_back({name, value});
  // Keys in byte order: "headers", then "status".
  host::Json object = {{"headers", std::move(pairs)}, {"status", head.status}};
  return json_text(object);
}

host::Bytes reply_prefix(const std::string& head, std::size_t body_capacity) {
  host::Bytes out;
  out.reserve(4 + head.size() + body_capacity);
  auto n = static_cast<std::uint32_t>(head.size());
  out.push_back(static_cast<std::uint8_t>(n >> 24));
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), head.begin(), head.end());
  return out;
}

}  // namespace brenk::net

namespace brenk::shell {

void net_fetch(host::CommandRequest& req) {
  using net::Call;
  auto fail = [&](const char* text) { req.responder.respond(host::error_answer(text)); };
  if (!req.app) return fail("url not allowed");
  const config::BuiltInConfig& config = req.app->config();

  std::string url = header_text(req.headers, "x-brenk-url").value_or("");
  if (!net::bridge_url_allowed(config, url)) return fail("url not allowed");
  std::string method = header_text(req.headers, "x-brenk-method").value_or("GET");
  http::HeaderList headers;
  if (auto list = header_text(req.headers, "x-brenk-headers"))
    headers = net::parse_header_list(percent_decode(*list));
  auto body = net::request_body(std::move(req.body));
  if (!body) return fail("request body unreadable");
  if (auto len = header_text(req.headers, "x-brenk-len")) {
    if (auto declared = net::declared_length(*len); declared && *declared != body->size()) {
      std::string text = "request body arrived short (" + std::to_string(body->size()) + " of " +
                         std::to_string(*declared) + " bytes)";
      return fail(text.c_str());
    }
  }
  http::HttpClient& client = http::shared_http_client();
  if (!http::valid_method(method)) return fail("invalid HTTP method");

  auto call = std::make_shared<Call>();
  call->responder = req.responder;
  call->logging = env::switch_on("BRENK_NET_LOG");
  call->fn = net::function_name(url);
  call->start = std::chrono::steady_clock::now();
  if (call->logging) webota::log_event("net_start", {{"fn", call->fn}});

  http::ExchangeEvents events;
  events.on_head = [call](const http::ResponseHead& head) {
    call->got_head = true;
    std::string text = net::reply_head(head);
    auto expected = std::clamp<std::int64_t>(head.content_length, 0, net::kMaxReserve);
    call->reply = net::reply_prefix(text, static_cast<std::size_t>(expected));
    call->prefix = call->reply.size();
    call->status = head.status;
  };
  events.on_data = [call](std::span<const std::uint8_t> piece) {
    call->reply.insert(call->reply.end(), piece.begin(), piece.end());
    return true;
  };
  events.on_done = [call](std::optional<std::string> error) {
    if (error) {
      if (!call->got_head && call->logging) {
        webota::log_event(
            "net_error", {{"error", *error}, {"fn", call->fn}, {"ms", net::ms_since(call->start)}});
      }
      call->responder.respond(host::error_answer(std::move(*error)));
      return;
    }
    if (call->logging) {
      webota::log_event("net_end", {{"bytes", call->reply.size() - call->prefix},
                                    {"fn", call->fn},
                                    {"ms", net::ms_since(call->start)},
                                    {"status", call->status}});
    }
    call->responder.respond(std::move(call->reply));
  };
  client.start(
      http::HttpRequest{std::move(method), std::move(url), std::move(headers), std::move(*body)},
      std::move(events));
}

}  // namespace brenk::shell
