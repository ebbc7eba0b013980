// The network bridge's pieces: the address check, the page's header list and body, and the
// framed reply.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/built_in_config.h"
#include "host/command.h"
#include "http/http_client.h"

namespace brenk::shell {

// The service's base URL + "/", or the development origin + "/" when the build allows it.
bool bridge_url_allowed(const config::BuiltInConfig& config, std::string_view url);

// The percent-decoded "x-brenk-headers" text as [name, value] pairs; empty when unreadable.
http::HeaderList parse_header_list(std::string_view decoded);

// Raw bytes, JSON null or an array of byte values; none for anything else.
std::optional<host::Bytes> request_body(std::variant<host::Json, host::Bytes>&& body);

// Digits with one optional leading "+", at most 2^64 - 1; none otherwise.
std::optional<std::uint64_t> declared_length(std::string_view text);

// The part of the address after its last "/".
std::string function_name(std::string_view url);

// The pairs whose name is a token and whose value is visible ASCII or tabs; the rest left out.
http::HeaderList visible_headers(const http::HeaderList& headers);

// {"headers":[[name,value],...],"status":N} with the visible headers.
std::string reply_head(const http::ResponseHead& head);

// The reply's first 4 + N bytes: the big-endian head length, then the head.
host::Bytes reply_prefix(const std::string& head, std::size_t body_capacity);

// A response body longer than this fails the call: far above any answer of the service, low
// enough that a response without end cannot exhaust memory.
constexpr std::uint64_t kMaxBody = std::uint64_t{256} << 20;

// The reply as it arrives. Its first buffer is sized once from a known Content-Length (up to a
// bound) and grows in place only while small; past that, pieces go to blocks of their own, so
// that the client thread never copies a large body, and `take` joins them into one buffer of
// exactly the reply's size.
class ReplyBuffer {
 public:
  void start(const std::string& head, std::int64_t content_length);
  void append(std::span<const std::uint8_t> piece);
  std::size_t body_size() const { return first_.size() - prefix_ + block_bytes_; }
  bool joined() const { return blocks_.empty(); }
  host::Bytes take();

 private:
  host::Bytes first_;
  std::size_t prefix_ = 0;
  std::vector<host::Bytes> blocks_;
  std::size_t block_bytes_ = 0;
};

}  // namespace brenk::shell
