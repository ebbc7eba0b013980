/*
 * Waits on a nonblocking listener for the browser's redirect, watching the listener and up to
 * eight accepted connections together. Each pass accepts what is queued and reads every open
 * connection once. It then drops those past their own read deadline and sleeps in poll until data
 * arrives or the nearest deadline passes. The first connection whose read ends (line feed, close
 * or full buffer) is judged. It always gets an answer page, and only a state equal to the expected
 * one hands over its code and error.
 */
#include "signin/redirect_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "signin/redirect_query.h"

namespace brenk::signin {

namespace {

using Clock = std::chrono::steady_clock;  // stands still while the computer sleeps

// More connections at once wait in the listener's queue.
constexpr std::size_t kMaxConnections = 8;
// What is read (and dropped) after answering, so the close is not a reset that hides the page.
constexpr std::size_t kDrainLimit = 64 * 1024;

struct Connection {
  Socket socket;
  Clock::time_point deadline;
  std::array<char, kRequestBufferSize> bytes{};
  std::size_t used = 0;
};

enum class Read { Waiting, Complete, TooLarge };

// Reads until the socket has nothing more. Only the fresh bytes are searched for a line feed,
// since earlier ones were searched already.
Read read_some(Connection& c) {
  for (;;) {
    ssize_t n = ::recv(c.socket.fd(), c.bytes.data() + c.used, c.bytes.size() - c.used, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Waiting;
    // A request that ends empty parses to an empty query and so fails the state check.
    if (n <= 0) return Read::Complete;  // closed or failed: judged on what came
    std::string_view fresh(c.bytes.data() + c.used, static_cast<std::size_t>(n));
    c.used += static_cast<std::size_t>(n);
    if (fresh.find('\n') != std::string_view::npos) return Read::Complete;
    if (c.used == c.bytes.size()) return Read::TooLarge;
  }
}

void write_answer(Connection& c, bool success) {
  int flags = ::fcntl(c.socket.fd(), F_GETFL);
  // Switches to blocking with a two-second send limit, so the page goes out outside the poll loop
  // and a stalled browser cannot hold the thread long.
  if (flags >= 0) ::fcntl(c.socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  timeval limit{2, 0};
  ::setsockopt(c.socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string answer = redirect_answer(success);
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(c.socket.fd(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser has gone; the outcome stands
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(c.socket.fd(), SHUT_WR);
  char sink[4096];
  for (std::size_t drained = 0; drained < kDrainLimit;) {
    ssize_t n = ::recv(c.socket.fd(), sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

RedirectOutcome judge(Connection& c, Read read, const std::string& expected_state) {
  if (read == Read::TooLarge) {
    write_answer(c, false);
    return {std::nullopt, "redirect_request_too_large"};
  }
  auto query = redirect_query(std::string_view(c.bytes.data(), c.used));
  auto state = query.find("state");
  bool match = state != query.end() && state->second == expected_state;
  // Answered before the outcome is returned, and the success page appears only when the state
  // matches.
  write_answer(c, match);
  if (!match) return {std::nullopt, "state_mismatch"};
  GoogleRedirect redirect;
  if (auto it = query.find("code"); it != query.end()) redirect.code = it->second;
  if (auto it = query.find("error"); it != query.end()) redirect.error = it->second;
  return {redirect, {}};
}

int millis_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  // Rounded up so poll does not wake just short of a deadline and spin; 1.2 ms gives 2. The
  // 60-second cap keeps it in an int, and the loop recomputes after each wake.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

std::string redirect_answer(bool success) {
  std::string page =
      std::string(
          "<html><body style=\"font-family:-apple-system,sans-serif;text-align:center;"
          "padding-top:80px;color:#222\"><h2>") +
      (success ? "You're signed in to BRENK" : "Something went wrong") + "</h2><p>" +
      (success ? "You can close this tab." : "Close this tab and try again in BRENK.") +
      "</p></body></html>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

RedirectOutcome receive_google_redirect(Socket listener, std::string expected_state,
                                        const ReceiverLimits& limits) {
  int flags = ::fcntl(listener.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
    return {std::nullopt, system_error_text()};
  const Clock::time_point deadline = Clock::now() + limits.wait;
  std::vector<Connection> open;  // stable while polled: reserved up front
  open.reserve(kMaxConnections);

  for (;;) {
    Clock::time_point now = Clock::now();
    bool accepting = now < deadline;
    // Take every waiting connection while there is room; past the deadline one last time.
    while ((accepting || open.empty()) && open.size() < kMaxConnections) {
      int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        open.emplace_back();
        open.back().socket = Socket(fd);
        open.back().deadline = now + limits.read;
        continue;
      }
      // A peer that gave up before it was taken is not the sign-in's failure.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return {std::nullopt, system_error_text()};
    }
    // Read what has come; the first complete request decides.
    for (auto& c : open) {
      Read r = read_some(c);
      if (r != Read::Waiting) return judge(c, r, expected_state);
    }
    // A connection past its read deadline is dropped unanswered, which frees room for another.
    std::erase_if(open, [now](const Connection& c) { return c.deadline <= now; });
    if (!accepting && open.empty()) return {std::nullopt, "timed_out_waiting_for_browser"};

    Clock::time_point wake = accepting ? deadline : Clock::time_point::max();
    std::vector<pollfd> fds;
    // The listener is watched only while accepting and with room. Past the deadline, the sleep
    // lasts until the nearest connection deadline.
    if (accepting && open.size() < kMaxConnections) fds.push_back({listener.fd(), POLLIN, 0});
    for (const auto& c : open) {
      fds.push_back({c.socket.fd(), POLLIN, 0});
      wake = std::min(wake, c.deadline);
    }
    ::poll(fds.data(), fds.size(), millis_until(wake, Clock::now()));
  }
}

}  // namespace brenk::signin
