#include "host/call_ledger.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace brenk::host {

namespace {

struct CallId {
  std::string_view page;
  std::uint64_t n = 0;
};

std::optional<CallId> read_id(std::string_view id) {
  auto dot = id.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 32) return std::nullopt;
  CallId out{id.substr(0, dot)};
  for (char c : out.page) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  }
  std::string_view digits = id.substr(dot + 1);
  if (digits.empty() || digits.size() > 15 || digits[0] == '0') return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    out.n = out.n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return out;
}

// Hands a repeat that cannot take bytes as they arrive the whole answer, read on the producer's
// side; one the page could not get is refused as carried out, so that the page does not send the
// request again by another way.
void give_whole(StreamedBytes stream, const Responder& repeat, const std::string& id) {
  // A producer that names no bound gives nothing whole.
  std::uint64_t limit = stream.max_size.value_or(0);
  auto stop = read_whole(std::move(stream), limit, [repeat, id](WholeBytes whole) {
    if (auto* bytes = std::get_if<Bytes>(&whole)) {
      repeat.respond(std::move(*bytes));
    } else {
      repeat.respond(error_answer(undelivered_repeat(id, std::get<std::string>(whole))));
    }
  });
  // The repeat ends with its page.
  repeat.on_cancel(std::move(stop));
}

}  // namespace

struct CallLedger::State {
  struct Page {
    std::string name;
    // The highest count that came, and the counts below it that have not come yet.
    std::uint64_t top = 0;
    std::set<std::uint64_t> missing;
    // Calls that have not answered yet, with the repeat that takes the answer, once there is one.
    std::unordered_map<std::uint64_t, std::optional<Responder>> running;
  };

  std::mutex mutex;
  std::deque<std::shared_ptr<Page>> pages;  // the latest last

  std::shared_ptr<Page> page(std::string_view name) {
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      if ((*it)->name == name) return *it;
    }
    auto page = std::make_shared<Page>();
    page->name = name;
    pages.push_back(page);
    if (pages.size() > kPages) pages.pop_front();
    return page;
  }

  // Whether the count comes for the first time; notes it.
  static bool first_time(Page& page, std::uint64_t n) {
    if (n <= page.top) return page.missing.erase(n) > 0;
    std::uint64_t from = page.top + 1;
    if (n - from > kMaxMissing) from = n - kMaxMissing;
    for (std::uint64_t skipped = from; skipped < n; ++skipped) page.missing.insert(skipped);
    page.top = n;
    while (page.missing.size() > kMaxMissing) page.missing.erase(page.missing.begin());
    return true;
  }
};

CallLedger::CallLedger() : state_(std::make_shared<State>()) {}

bool CallLedger::admit(std::string_view id, Responder& responder) {
  auto call = read_id(id);
  if (!call) {
    responder.respond(error_answer(std::string(kMalformedCallId)));
    return false;
  }
  std::shared_ptr<State::Page> page;
  {
    std::lock_guard lock(state_->mutex);
    page = state_->page(call->page);
    if (!State::first_time(*page, call->n)) {
      auto running = page->running.find(call->n);
      if (running != page->running.end() && !running->second) {
        running->second = responder;
        return false;
      }
      page.reset();
    } else {
      page->running.emplace(call->n, std::nullopt);
    }
  }
  if (!page) {
    responder.respond(error_answer(repeated_call(id)));
    return false;
  }
  responder = Responder(
      [state = state_, page = std::move(page), n = call->n, id = std::string(id),
       first = responder](Answer answer) {
        std::optional<Responder> repeat;
        {
          std::lock_guard lock(state->mutex);
          if (auto it = page->running.find(n); it != page->running.end()) {
            repeat = std::move(it->second);
            page->running.erase(it);
          }
        }
        if (!repeat) {
          first.respond(std::move(answer));
          return;
        }
        auto* stream = std::get_if<StreamedBytes>(&answer);
        if (!stream && !std::holds_alternative<Bytes>(answer)) {
          first.respond(Answer(answer));
          repeat->respond(std::move(answer));
          return;
        }
        // The first call's channel has failed: nobody would read its copy of the bytes.
        first.respond(error_answer(std::string(kAnswerWentToRepeat)));
        if (!stream || repeat->takes_streams()) {
          repeat->respond(std::move(answer));
        } else {
          give_whole(std::move(*stream), *repeat, id);
        }
      },
      responder.takes_streams());
  return true;
}

std::string repeated_call(std::string_view id) {
  return "call " + std::string(id) + " was carried out already: a call runs at most once";
}

std::string undelivered_repeat(std::string_view id, std::string_view why) {
  return "call " + std::string(id) +
         " was carried out already, but its answer could not be given: " + std::string(why);
}

}  // namespace brenk::host
