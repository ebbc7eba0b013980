// The network bridge's pieces: the address check, the page's header list and body, and the
// framed reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/built_in_config.h"
#include "host/command.h"
#include "http/http_client.h"

namespace brenk::net {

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

}  // namespace brenk::net
