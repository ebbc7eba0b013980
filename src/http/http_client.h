// The process's HTTP client on libcurl: one multi handle driven by one client thread, so many
// exchanges run at once without a thread blocked per call, and connections are pooled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace brenk::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A cookie store in memory, shared by the exchanges that carry it.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  void* share() const;  // the libcurl share handle

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Asked with the address of each redirect before it is followed: an error text refuses the hop
// and ends the exchange with that text.
using RedirectCheck = std::function<std::optional<std::string>(const std::string& url)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;            // sent in this order; a repeated name gives several lines
  Bytes body;                    // empty: no body
  RedirectCheck check_redirect;  // none: every redirect the client itself allows is followed
  // A stream is read at its reader's pace, so it gets the connect limit and the limit on time
  // without progress instead of the whole-exchange limit.
  bool stream = false;
  std::uint64_t max_body = 0;          // a longer response body fails the exchange; 0: no cap
  std::shared_ptr<CookieJar> cookies;  // none: no cookies kept or sent
};

struct ResponseHead {
  long status = 0;
  std::string reason;  // reason phrase of the status line; empty over HTTP/2
  // Lower-case names, grouped by name in order of first arrival, values in arrival order.
  HeaderList headers;
  std::string url;       // the address answered, after redirects
  int http_version = 0;  // 1 or 2
  // The length of the body that follows: the declared one, 0 for a HEAD request and for 204 and
  // 304 (whatever they declare), -1 when unknown.
  std::int64_t content_length = -1;
};

// Events of one exchange, all called on the client thread: `on_head` once when the final
// response head has arrived (after the redirects followed), `on_data` for each piece of the body
// (return false to have the client stop reading until `resume`; a stream held that long without
// moving meets its stall limit), then `on_done` exactly once with the failure's description, or
// none on success.
struct ExchangeEvents {
  std::function<void(const ResponseHead&)> on_head;
  std::function<bool(std::span<const std::uint8_t>)> on_data;
  std::function<void(std::optional<std::string> error)> on_done;
};

struct ClientSettings {
  std::chrono::milliseconds idle_connection_age{90'000};
  std::chrono::milliseconds keepalive_idle{30'000};
  std::chrono::milliseconds timeout{120'000};         // the whole exchange, redirects included
  std::chrono::milliseconds connect_timeout{30'000};  // streams: until connected
  std::chrono::milliseconds stall_timeout{120'000};   // streams: without a byte moving, held too
  std::string ca_file;                                // empty: the system's trust store
};

// Redirects followed in one exchange at most.
constexpr int kMaxRedirects = 10;

// Request checks done before anything is sent (libcurl sends whatever it is given).
bool valid_method(std::string_view method);
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);
// Headers that frame the message or the connection: the client sets them, never the caller,
// so that a wrong one cannot desynchronise a pooled connection.
bool framing_header(std::string_view name);

// The failure of an exchange whose response body exceeds `max_body`.
std::string body_too_large_text(std::uint64_t max_body);

class HttpClient {
 public:
  using Id = std::uint64_t;

  explicit HttpClient(ClientSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts an exchange. A request that is not valid HTTP or carries a framing header fails at
  // once: `on_done` runs on the calling thread with the reason and nothing is sent; the answer
  // is then 0.
  Id start(HttpRequest request, ExchangeEvents events);
  // Aborts an exchange; its `on_done` gets "request cancelled". Unknown ids are ignored.
  void cancel(Id id);
  // Reading continues after `on_data` asked to stop.
  void resume(Id id);

  // Settings for exchanges started from now on.
  void set_settings(ClientSettings settings);
  ClientSettings settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The one client of the process, made on first use and kept until the process ends.
HttpClient& shared_http_client();

}  // namespace brenk::http
