#include "host/command.h"

#include <strings.h>

#include <exception>

namespace brenk::host {

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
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
  if (!slot_ || slot_->used.exchange(true)) return false;
  if (slot_->sink) slot_->sink(std::move(answer));
  return true;
}

bool Responder::answered() const { return slot_ && slot_->used.load(); }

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
