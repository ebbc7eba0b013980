// The sign-in's end of the loopback redirect: waits for the browser to come back to the
// listener, answers it with a small page and hands over the redirect's code and error once its
// state proves it answers this very sign-in.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "signin/socket.h"

namespace brenk::signin {

struct GoogleRedirect {
  std::optional<std::string> code;  // present also when empty
  std::optional<std::string> error;
};

struct ReceiverLimits {
  std::chrono::milliseconds wait{300'000};  // for a connection
  std::chrono::milliseconds read{5'000};    // for an accepted connection's request line
};

// A redirect, or the failure text ("timed_out_waiting_for_browser", "state_mismatch",
// "redirect_request_too_large" or the system's error text).
struct RedirectOutcome {
  std::optional<GoogleRedirect> redirect;
  std::string error;
};

// The bytes of the one request read, at most this many.
inline constexpr std::size_t kRequestBufferSize = 8192;

// Blocks up to the wait limit and then for the reads, so it belongs on the blocking pool. The
// first connection that delivers its request line (or closes) decides the outcome; connections
// are read side by side, and one that sends no complete request line within the read limit is
// closed unanswered, so it cannot hold the sign-in. The listener and every connection are closed
// on return.
RedirectOutcome receive_google_redirect(Socket listener, std::string expected_state,
                                        const ReceiverLimits& limits = {});

// The whole HTTP answer with the success or the failure page.
std::string redirect_answer(bool success);

}  // namespace brenk::signin
