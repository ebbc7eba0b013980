// The page's calls by the id the page gives each, so that no call is carried out twice. When the
// channel of a call fails, the page's bridge sends the same call once more over the other channel
// without knowing whether the host got it (a reload while the call runs cancels its request after
// the host has started it); the repeat carries the same id.
// A call id is "<page>.<n>": <page> is the page load's own random text (1 to 32 of the characters
// 0-9 and a-z) and <n> the page's count of its calls, from 1 (decimal, at most 15 digits).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/command.h"

namespace brenk::host {

class CallLedger {
 public:
  CallLedger();

  // Takes a call with its id before it runs; true when it is to run. A new id: true, and
  // `responder` is replaced by one through which the ledger sees the call's answer. The id of a
  // call that still runs: the repeat takes the answer when it comes (the first call's channel
  // has failed; the first is given a JSON answer or error too, but for bytes kAnswerWentToRepeat,
  // so that a large answer is not held twice); false, nothing is answered now. A repeat that
  // cannot take bytes as they arrive gets them whole (up to the stream's max_size), or else
  // undelivered_repeat(). The id of a call that has answered, or that was repeated already:
  // `responder` is answered with repeated_call(); false. An id not of the form above: `responder`
  // is answered with kMalformedCallId; false.
  // Any thread; the answers may come on any thread.
  bool admit(std::string_view id, Responder& responder);

  // Bounds: the pages whose calls are remembered (the latest that called), and the ids below a
  // page's highest that are remembered as not come yet (the oldest count as come).
  static constexpr std::size_t kPages = 4;
  static constexpr std::size_t kMaxMissing = 4096;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The answer to a call whose id was taken before.
std::string repeated_call(std::string_view id);
inline constexpr std::string_view kMalformedCallId = "malformed call: bad call id";
// The answer to a repeat that could not be given the call's bytes: `why` not. The page's fetch
// sends no request again on it, as for repeated_call().
std::string undelivered_repeat(std::string_view id, std::string_view why);
// What a call is answered whose repeat took its bytes.
inline constexpr std::string_view kAnswerWentToRepeat =
    "the answer went to the repeat of this call";

}  // namespace brenk::host
