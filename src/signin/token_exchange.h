// The token request of a sign-in: one POST on an HTTP client of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brenk::signin {

using RunTask = std::function<void(std::function<void()>)>;

struct TokenReply {
  long status = 0;
  std::string content_type;  // empty when the reply has none
  std::string body;          // the raw bytes
};

// A reply, or the HTTP client's error text.
struct TokenPostResult {
  std::optional<TokenReply> reply;
  std::string error;
};

// The most of a reply body that is read; a longer one fails the request.
inline constexpr std::size_t kTokenReplyLimit = 1 << 20;

// POSTs the form body to the token endpoint on a new client (trusting `ca_file` when given,
// else the system's store) and calls `done` exactly once through `run_task`, after the client
// is gone.
void post_token_request(std::string url, std::string form_body, std::string ca_file,
                        RunTask run_task, std::function<void(TokenPostResult)> done);

}  // namespace brenk::signin
