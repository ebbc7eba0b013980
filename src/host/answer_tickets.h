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
#include "host/held_bytes.h"

namespace brenk::host {

// From this size on, an answer of a message call that allows it goes by ticket: fetched over the
// scheme, or as one message through the web-process extension, which pays off sooner.
inline constexpr std::size_t kTicketAnswerBytes = 64 * 1024;
inline constexpr std::size_t kPulledTicketAnswerBytes = 16 * 1024;
// A ticket not fetched within this time is dropped with its bytes.
inline constexpr unsigned kTicketLifeSeconds = 10;

class AnswerTickets {
 public:
  using Clock = std::chrono::steady_clock;

  // Held bytes count against `held`, which streamed answers share.
  explicit AnswerTickets(HeldBytes& held = held_answer_bytes()) : held_(held) {}
  ~AnswerTickets() { drop_all(); }
  AnswerTickets(const AnswerTickets&) = delete;
  AnswerTickets& operator=(const AnswerTickets&) = delete;

  // A new one-time ticket for the bytes, which it then holds until its life ends; none (the bytes
  // left untouched) when holding them would pass the bound.
  std::optional<std::string> hold(Bytes& bytes, Clock::time_point now = Clock::now());
  // A new one-time ticket for bytes still arriving; the stream counts its own unread bytes against
  // the bound, and a dropped ticket tells its producer to stop.
  std::string hold(StreamedBytes stream, Clock::time_point now = Clock::now());
  // Keeps why a streamed answer failed under `name` (made by `new_name`), for its page to ask
  // once: the scheme's download of a body that fails tells the page only that it failed. Taken,
  // it is the JSON string of the failure.
  void hold_failure(std::string name, std::string why, Clock::time_point now = Clock::now());
  // An unguessable name for a ticket, URL-safe.
  static std::string new_name();
  // The answer (Bytes, StreamedBytes, or Json for a failure), once; none for a ticket that is
  // unknown, was taken or dropped.
  std::optional<Answer> take(std::string_view ticket);
  // Drops every ticket whose life has ended by `now`.
  void drop_expired(Clock::time_point now = Clock::now());
  // Drops every ticket: the page they were for has gone.
  void drop_all();
  // When the first life of the held tickets ends; none when nothing is held.
  std::optional<Clock::time_point> next_expiry() const;
  // What the tickets hold themselves, streams not included.
  std::size_t held_bytes() const { return held_by_tickets_; }

 private:
  struct Held {
    std::variant<Bytes, StreamedBytes, Json> answer;
    Clock::time_point expires;
    std::size_t size() const {
      auto* bytes = std::get_if<Bytes>(&answer);
      return bytes ? bytes->size() : 0;
    }
  };
  // Lets go of dropped entries' bytes.
  void dropped(std::size_t bytes);

  HeldBytes& held_;
  std::map<std::string, Held, std::less<>> held_answers_;
  std::size_t held_by_tickets_ = 0;
};

}  // namespace brenk::host
