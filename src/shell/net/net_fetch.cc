// The network bridge: the page's calls to the service go out through the shared HTTP client and
// come back as one framed buffer (length, JSON head, body).
#include "shell/net/net_fetch.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>

#include "common/env.h"
#include "common/json_text.h"
#include "common/runtime.h"
#include "common/strict_json.h"
#include "host/answer_tickets.h"
#include "host/app.h"
#include "shell/commands.h"
#include "shell/text_helpers.h"
#include "webota/launch_log.h"

namespace brenk::shell {

namespace {

// Bounds what a declared Content-Length may make us reserve up front.
constexpr std::int64_t kMaxReserve = 64 << 20;
// Growing a buffer this small in place costs less than keeping blocks.
constexpr std::size_t kGrowInPlace = 1 << 20;
constexpr std::size_t kBlock = 4 << 20;

bool starts_with_base(std::string_view url, const std::string& base) {
  return !base.empty() && url.size() > base.size() && url.starts_with(base) &&
         url[base.size()] == '/';
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// From this size on, a reply goes to a channel that takes streams as its bytes arrive: the page
// then reads the body while the rest of it is still coming in. Smaller replies go whole, which
// costs less than opening a stream.
constexpr std::uint64_t kStreamFrom = host::kTicketAnswerBytes;

// One call in flight: what the client's events need to answer it.
struct Call : std::enable_shared_from_this<Call> {
  host::Responder responder;
  bool logging = false;
  std::string fn;
  std::chrono::steady_clock::time_point start;
  bool got_head = false;
  long status = 0;
  std::uint64_t prefix_bytes = 0;  // the reply's length and head
  std::uint64_t body_bytes = 0;
  ReplyBuffer reply;
  // Set once the reply is answered as a stream; the rest of the body goes there.
  std::shared_ptr<host::ByteStream> stream;

  // Stops the exchange: nobody will read its answer.
  void stop_exchange() {
    if (auto id = id_or_note(stop_asked)) http::shared_http_client().cancel(id);
  }
  // Reading goes on: the reader has taken enough of what the stream held.
  void resume_exchange() {
    if (auto id = id_or_note(resume_asked)) http::shared_http_client().resume(id);
  }
  // The exchange's id, once `start` has answered it; what was asked before goes to it now.
  void started(http::HttpClient::Id id) {
    bool stop, resume;
    {
      std::lock_guard lock(mutex);
      exchange = id;
      stop = stop_asked;
      resume = resume_asked;
    }
    if (stop) http::shared_http_client().cancel(id);
    if (resume) http::shared_http_client().resume(id);
  }

  // Answers with a stream that starts with `first`, the reply so far.
  host::ByteStream::Push start_stream(host::Bytes first,
                                      std::optional<std::uint64_t> size = std::nullopt) {
    auto [out, reader] = host::ByteStream::open();
    std::weak_ptr<Call> self = weak_from_this();
    out->set_producer({[self] {
                         if (auto call = self.lock()) call->resume_exchange();
                       },
                       [self] {
                         if (auto call = self.lock()) call->stop_exchange();
                       }});
    auto pushed = out->push(std::move(first));
    stream = std::move(out);
    responder.respond(host::StreamedBytes{std::move(reader), size, prefix_bytes + kMaxBody});
    return pushed;
  }

 private:
  // The id and what was asked of the exchange before it was known (either may come first).
  std::mutex mutex;
  http::HttpClient::Id exchange = 0;
  bool stop_asked = false;
  bool resume_asked = false;

  // The exchange's id; while it is not known yet, `wish` notes what `started` is to do.
  http::HttpClient::Id id_or_note(bool& wish) {
    std::lock_guard lock(mutex);
    if (!exchange) wish = true;
    return exchange;
  }
};

// The client's answer to a piece given to a stream: go on, or hold until resumed.
bool pushed(Call& call, host::ByteStream::Push push) {
  if (push == host::ByteStream::Push::Gone) call.stop_exchange();
  return push == host::ByteStream::Push::More;
}

}  // namespace

bool bridge_url_allowed(const config::BuiltInConfig& config, std::string_view url) {
  return starts_with_base(url, config.service_base_url) || starts_with_base(url, config.dev_origin);
}

http::HeaderList parse_header_list(std::string_view decoded) {
  // Read whole: a NUL does not end the list.
  auto parsed = parse_json_strict(decoded, [](const std::vector<std::string>&) { return false; });
  auto* read = std::get_if<host::Json>(&parsed);
  if (!read || !read->is_array()) return {};
  const host::Json& json = *read;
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

void ReplyBuffer::start(const std::string& head, std::int64_t content_length) {
  auto expected = std::clamp<std::int64_t>(content_length, 0, kMaxReserve);
  first_ = reply_prefix(head, static_cast<std::size_t>(expected));
  prefix_ = first_.size();
  blocks_.clear();
  block_bytes_ = 0;
}

void ReplyBuffer::append(std::span<const std::uint8_t> piece) {
  std::size_t room = first_.capacity() - first_.size();
  if (blocks_.empty() && (piece.size() <= room || first_.capacity() < kGrowInPlace)) {
    first_.insert(first_.end(), piece.begin(), piece.end());
    return;
  }
  if (blocks_.empty()) {
    first_.insert(first_.end(), piece.begin(), piece.begin() + room);
    piece = piece.subspan(room);
  }
  block_bytes_ += piece.size();
  while (!piece.empty()) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(std::max(kBlock, piece.size()));
    }
    auto& block = blocks_.back();
    std::size_t n = std::min(piece.size(), block.capacity() - block.size());
    block.insert(block.end(), piece.begin(), piece.begin() + n);
    piece = piece.subspan(n);
  }
}

host::Bytes ReplyBuffer::take() {
  if (blocks_.empty()) return std::move(first_);
  host::Bytes out;
  out.reserve(first_.size() + block_bytes_);
  out.insert(out.end(), first_.begin(), first_.end());
  host::Bytes().swap(first_);
  for (auto& block : blocks_) {
    out.insert(out.end(), block.begin(), block.end());
    host::Bytes().swap(block);
  }
  blocks_.clear();
  block_bytes_ = 0;
  return out;
}

void net_fetch(host::CommandRequest& req) {
  auto fail = [&](const char* text) { req.responder.respond(host::error_answer(text)); };
  if (!req.app) return fail("url not allowed");
  const config::BuiltInConfig& config = req.app->config();

  std::string url = header_text(req.headers, "x-brenk-url").value_or("");
  if (!bridge_url_allowed(config, url)) return fail("url not allowed");
  std::string method = header_text(req.headers, "x-brenk-method").value_or("GET");
  http::HeaderList headers;
  if (auto list = header_text(req.headers, "x-brenk-headers"))
    headers = parse_header_list(percent_decode(*list));
  auto body = request_body(std::move(req.body));
  if (!body) return fail("request body unreadable");
  if (auto len = header_text(req.headers, "x-brenk-len")) {
    if (auto declared = declared_length(*len); declared && *declared != body->size()) {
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
  call->fn = function_name(url);
  call->start = std::chrono::steady_clock::now();
  if (call->logging) webota::log_event("net_start", {{"fn", call->fn}});

  http::ExchangeEvents events;
  bool streams = req.responder.takes_streams();
  events.on_head = [call, streams](const http::ResponseHead& head) {
    call->got_head = true;
    call->status = head.status;
    std::string text = reply_head(head);
    call->prefix_bytes = 4 + text.size();
    if (streams && head.content_length >= 0 &&
        static_cast<std::uint64_t>(head.content_length) >= kStreamFrom) {
      // The length lets the page's side size its buffer once.
      auto size = 4 + text.size() + static_cast<std::uint64_t>(head.content_length);
      call->start_stream(reply_prefix(text, 0), size);
      return;
    }
    call->reply.start(text, head.content_length);
  };
  events.on_data = [call, streams](std::span<const std::uint8_t> piece) {
    call->body_bytes += piece.size();
    // The stream holds what its reader has not taken up to its window; then the exchange waits.
    if (call->stream) return pushed(*call, call->stream->push(piece));
    call->reply.append(piece);
    if (streams && call->body_bytes >= kStreamFrom)
      return pushed(*call, call->start_stream(call->reply.take()));
    return true;
  };
  events.on_done = [call](std::optional<std::string> error) {
    if (error && call->stream) call->stream->fail(*error);
    if (error) {
      // The cap is a refusal, logged like one also when it strikes while the body is read.
      bool logged = !call->got_head || *error == http::body_too_large_text(kMaxBody);
      if (logged && call->logging) {
        webota::log_event("net_error",
                          {{"error", *error}, {"fn", call->fn}, {"ms", ms_since(call->start)}});
      }
      call->responder.respond(host::error_answer(std::move(*error)));
      return;
    }
    if (call->logging) {
      webota::log_event("net_end", {{"bytes", call->body_bytes},
                                    {"fn", call->fn},
                                    {"ms", ms_since(call->start)},
                                    {"status", call->status}});
    }
    if (call->stream) {
      call->stream->finish();
    } else if (call->reply.joined()) {
      call->responder.respond(call->reply.take());
    } else {
      // Joining a large body is a long copy: not on the client thread, which serves every call.
      Runtime::get().spawn([call] { call->responder.respond(call->reply.take()); });
    }
  };
  http::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(*body);
  // Each redirect must stay inside the allowed addresses, like the first address. A hop outside
  // fails the call: the page can do nothing with a redirect it is not allowed to follow.
  request.check_redirect = [service = config.service_base_url, dev = config.dev_origin](
                               const std::string& to) -> std::optional<std::string> {
    if (starts_with_base(to, service) || starts_with_base(to, dev)) return std::nullopt;
    return "url not allowed: redirect to " + to;
  };
  request.max_body = kMaxBody;
  // The page that asked may go before the answer; then the exchange stops (and its connection
  // with it).
  call->responder.on_cancel([weak = std::weak_ptr<Call>(call)] {
    if (auto c = weak.lock()) c->stop_exchange();
  });
  call->started(client.start(std::move(request), std::move(events)));
}

}  // namespace brenk::shell
