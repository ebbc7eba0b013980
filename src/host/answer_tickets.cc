#include "host/answer_tickets.h"

#include <stdexcept>

#include "common/hex.h"

namespace brenk::host {

namespace {

// Unguessable, so that nothing but the reply it went out in names it; URL-safe.
std::string new_ticket() {
  auto ticket = random_hex(16);
  if (!ticket) throw std::runtime_error("entropy source failed");
  return *ticket;
}

}  // namespace

std::optional<std::string> AnswerTickets::hold(Bytes& bytes, Clock::time_point now) {
  if (bytes.size() > max_held_ - held_) return std::nullopt;
  std::string ticket = new_ticket();
  held_ += bytes.size();
  held_answers_.emplace(ticket,
                        Held{std::move(bytes), now + std::chrono::seconds(kTicketLifeSeconds)});
  return ticket;
}

std::optional<Bytes> AnswerTickets::take(std::string_view ticket) {
  auto it = held_answers_.find(ticket);
  if (it == held_answers_.end()) return std::nullopt;
  Bytes bytes = std::move(it->second.bytes);
  held_answers_.erase(it);
  held_ -= bytes.size();
  return bytes;
}

void AnswerTickets::drop_expired(Clock::time_point now) {
  std::erase_if(held_answers_, [&](const auto& entry) {
    if (entry.second.expires > now) return false;
    held_ -= entry.second.bytes.size();
    return true;
  });
}

std::optional<AnswerTickets::Clock::time_point> AnswerTickets::next_expiry() const {
  std::optional<Clock::time_point> first;
  for (const auto& [ticket, held] : held_answers_) {
    if (!first || held.expires < *first) first = held.expires;
  }
  return first;
}

}  // namespace brenk::host
