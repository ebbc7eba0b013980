/*
 * Holds answers under random one-time ticket names, each with an expiry. Only `Bytes` entries
 * count, both in `held_by_tickets_` and in the shared `HeldBytes`; streams count their own bytes,
 * and failures count as zero. `take` removes an entry and hands its answer on. `drop_expired` and
 * `drop_all` remove entries and release their counted bytes through `dropped`.
 */
#include "host/answer_tickets.h"

#include <stdexcept>

#include "common/free_memory.h"
#include "common/hex.h"

namespace brenk::host {

std::string AnswerTickets::new_name() {
  // Unguessable, so that nothing but the reply it went out in names it.
  auto ticket = random_hex(16);
  if (!ticket) throw std::runtime_error("entropy source failed");
  return *ticket;
}

std::optional<std::string> AnswerTickets::hold(Bytes& bytes, Clock::time_point now) {
  // The bound is checked before anything is moved, so a refusal leaves `bytes` intact.
  if (!held_.try_add(bytes.size())) return std::nullopt;
  std::string ticket = new_name();
  held_by_tickets_ += bytes.size();
  held_answers_.emplace(ticket,
                        Held{std::move(bytes), now + std::chrono::seconds(kTicketLifeSeconds)});
  return ticket;
}

// A stream counts zero here, so only the ticket map changes.
std::string AnswerTickets::hold(StreamedBytes stream, Clock::time_point now) {
  std::string ticket = new_name();
  held_answers_.emplace(ticket,
                        Held{std::move(stream), now + std::chrono::seconds(kTicketLifeSeconds)});
  return ticket;
}

void AnswerTickets::hold_failure(std::string name, std::string why, Clock::time_point now) {
  // Replaces any entry already held under the same name. A `Json` answer counts as zero bytes.
  held_answers_.insert_or_assign(
      std::move(name), Held{Json(std::move(why)), now + std::chrono::seconds(kTicketLifeSeconds)});
}

std::optional<Answer> AnswerTickets::take(std::string_view ticket) {
  auto it = held_answers_.find(ticket);
  if (it == held_answers_.end()) return std::nullopt;
  // The size is read before the answer is moved out.
  std::size_t size = it->second.size();
  held_by_tickets_ -= size;
  held_.remove(size);
  Answer answer = std::visit([](auto&& held) -> Answer { return std::move(held); },
                             std::move(it->second.answer));
  held_answers_.erase(it);
  return answer;
}

void AnswerTickets::dropped(std::size_t bytes) {
  held_by_tickets_ -= bytes;
  held_.remove(bytes);
  // Large bytes are mapped on their own and already gone; many smaller ones stay with the
  // allocator.
  if (bytes >= kGiveBackFrom) give_back_free_memory();
}

void AnswerTickets::drop_expired(Clock::time_point now) {
  std::size_t bytes = 0;
  // Streams let go of their bytes (and stop their producers) as their readers go.
  std::erase_if(held_answers_, [&](const auto& entry) {
    // A ticket whose expiry equals `now` counts as ended.
    if (entry.second.expires > now) return false;
    bytes += entry.second.size();
    return true;
  });
  dropped(bytes);
}

void AnswerTickets::drop_all() {
  // `held_by_tickets_` is exactly the sum over the `Bytes` entries, so it stands for everything
  // being cleared.
  std::size_t bytes = held_by_tickets_;
  held_answers_.clear();
  dropped(bytes);
}

// The map is ordered by name, not by time, so every entry is scanned.
std::optional<AnswerTickets::Clock::time_point> AnswerTickets::next_expiry() const {
  std::optional<Clock::time_point> first;
  for (const auto& [ticket, held] : held_answers_) {
    if (!first || held.expires < *first) first = held.expires;
  }
  return first;
}

}  // namespace brenk::host
