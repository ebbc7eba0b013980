/*
 * Serves a command handler's side of a call. Headers keeps name/value pairs in order and looks
 * names up case-insensitively. bytes_from_json turns a list of numbers into bytes. Responder
 * copies share a Slot in which an atomic flag lets only the first respond through. A mutex-guarded
 * cancelled flag and hook let Watch::cancel and on_cancel meet in either order. answer_failures
 * turns exceptions into error answers.
 */
#include "host/command.h"

#include <strings.h>

#include <exception>

namespace brenk::host {

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    // Checking sizes first makes strncasecmp compare whole names; the earliest added match wins.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) {
      return std::string_view(v);
    }
  }
  return std::nullopt;
}

std::optional<Bytes> bytes_from_json(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  Bytes out;
  out.reserve(list.size());
  for (const auto& v : list) {
    // Only integers are taken: 1.0, -1, 256 and non-numbers all make the whole list fail.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
    } else if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 &&
               v.get<std::int64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Responder::Responder(Sink sink, bool takes_streams) : slot_(std::make_shared<Slot>()) {
  slot_->sink = std::move(sink);
  slot_->takes_streams = takes_streams;
}

bool Responder::respond(Answer answer) const {
  // A default-constructed Responder has no slot and answers nothing; the exchange lets exactly one
  // respond succeed across threads.
  if (!slot_ || slot_->used.exchange(true)) return false;
  {
    // Answered: a cancel has nothing left to stop, and the hook may hold what holds this slot.
    std::function<void()> hook;
    std::lock_guard lock(slot_->mutex);
    // The hook is dropped once the block ends, after the lock is released and before the sink
    // runs.
    hook.swap(slot_->on_cancel);
  }
  if (slot_->sink) slot_->sink(std::move(answer));
  return true;
}

bool Responder::answered() const { return slot_ && slot_->used.load(); }

void Responder::on_cancel(std::function<void()> hook) const {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    // A hook given after the answer is discarded; one given after a cancel runs at once, outside
    // the lock.
    if (slot_->used.load()) return;
    if (!slot_->cancelled) {
      slot_->on_cancel = std::move(hook);
      return;
    }
  }
  hook();
}

Responder::Watch Responder::watch() const {
  Watch w;
  w.slot_ = slot_;
  return w;
}

void Responder::Watch::cancel() const {
  auto slot = slot_.lock();
  if (!slot) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(slot->mutex);
    // A cancel after the answer, or a second cancel, does nothing.
    if (slot->used.load() || slot->cancelled) return;
    slot->cancelled = true;
    hook.swap(slot->on_cancel);
  }
  if (hook) hook();
}

bool Responder::Watch::done() const {
  auto slot = slot_.lock();
  // A slot no copy holds any more counts as done.
  return !slot || slot->used.load();
}

void answer_failures(const Responder& responder, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    responder.respond(error_answer(e.what()));
  } catch (...) {
    responder.respond(error_answer("command failed"));
  }
}

}  // namespace brenk::host
