// Getting one piece of the feed: a GET whose body is read whole, up to a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace brenk::webota {

struct Fetched {
  std::string body;
  std::optional<std::string> error;  // the client's text, or "HTTP {status} for {url}"
  bool too_large = false;            // the body grew past the limit; reading stopped there
};

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// The body of a successful GET of `url`, with the client's default headers only. A redirect to
// plain http from https is refused; a body longer than `max_bytes` stops the exchange at once.
Fetched fetch_bytes(http::HttpClient& client, const std::string& url, std::uint64_t max_bytes);

}  // namespace brenk::webota
