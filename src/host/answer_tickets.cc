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

std::string AnswerTickets::hold(StreamedBytes stream, Clock::time_point now) {
  std::string ticket = new_ticket();
  held_answers_.emplace(ticket,
                        Held{std::move(stream), now + std::chrono::seconds(kTicketLifeSeconds)});
  return ticket;
}

std::optional<Answer> AnswerTickets::take(std::string_view ticket) {
  auto it = held_answers_.find(ticket);
  if (it == held_answers_.end()) return std::nullopt;
  held_ -= it->second.size();
  Answer answer = std::visit([](auto&& held) -> Answer { return std::move(held); },
                             std::move(it->second.answer));
  held_answers_.erase(it);
  return answer;
}

void AnswerTickets::drop_expired(Clock::time_point now) {
  std::erase_if(held_answers_, [&](const auto& entry) {
    if (entry.second.expires > now) return false;
    held_ -= entry.second.size();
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
