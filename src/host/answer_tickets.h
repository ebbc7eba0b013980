// Large answers of script-message calls, held for the page to fetch once over the "ipc" scheme:
// bytes in a message reply travel as Base64 text, which costs far more than the scheme's download.
// Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "host/command.h"

namespace brenk::host {

// From this size on, an answer of a message call that allows it goes by ticket: fetched over the
// scheme, or as one message through the web-process extension, which pays off sooner.
inline constexpr std::size_t kTicketAnswerBytes = 64 * 1024;
inline constexpr std::size_t kPulledTicketAnswerBytes = 16 * 1024;
// A ticket not fetched within this time is dropped with its bytes.
inline constexpr unsigned kTicketLifeSeconds = 10;
// Held bytes of all tickets together stay below this; beyond it answers go inline.
inline constexpr std::size_t kTicketHeldBytes = 256u * 1024 * 1024;

class AnswerTickets {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AnswerTickets(std::size_t max_held = kTicketHeldBytes) : max_held_(max_held) {}

  // A new one-time ticket for the bytes, which it then holds until its life ends; none (the bytes
  // left untouched) when holding them would pass the bound.
  std::optional<std::string> hold(Bytes& bytes, Clock::time_point now = Clock::now());
  // A new one-time ticket for bytes still arriving. They do not count against the bound: the
  // producer bounds its own, and a dropped ticket tells it to stop.
  std::string hold(StreamedBytes stream, Clock::time_point now = Clock::now());
  // The answer (Bytes or StreamedBytes), once; none for a ticket that is unknown, was taken or
  // dropped.
  std::optional<Answer> take(std::string_view ticket);
  // Drops every ticket whose life has ended by `now`.
  void drop_expired(Clock::time_point now = Clock::now());
  // When the first life of the held tickets ends; none when nothing is held.
  std::optional<Clock::time_point> next_expiry() const;
  std::size_t held_bytes() const { return held_; }

 private:
  struct Held {
    std::variant<Bytes, StreamedBytes> answer;
    Clock::time_point expires;
    std::size_t size() const {
      auto* bytes = std::get_if<Bytes>(&answer);
      return bytes ? bytes->size() : 0;
    }
  };
  std::map<std::string, Held, std::less<>> held_answers_;
  std::size_t held_ = 0;
  std::size_t max_held_;
};

}  // namespace brenk::host
