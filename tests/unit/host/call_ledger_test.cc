#include "host/call_ledger.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace brenk::host {
namespace {

// A responder that keeps what it was answered.
struct Kept {
  std::shared_ptr<std::vector<Answer>> answers = std::make_shared<std::vector<Answer>>();
  Responder responder;

  explicit Kept(bool takes_streams = false)
      : responder([a = answers](Answer answer) { a->push_back(std::move(answer)); },
                  takes_streams) {}
  std::size_t count() const { return answers->size(); }
  std::string error() const {
    if (answers->size() != 1 || !std::holds_alternative<ErrorAnswer>(answers->front()))
      return "<not one error>";
    return std::get<ErrorAnswer>(answers->front()).value.get<std::string>();
  }
  Json json() const {
    if (answers->size() != 1 || !std::holds_alternative<Json>(answers->front()))
      return "<not one JSON answer>";
    return std::get<Json>(answers->front());
  }
};

TEST(CallLedger, ANewIdRunsAndItsAnswerGoesThrough) {
  CallLedger ledger;
  Kept first;
  Responder r = first.responder;
  ASSERT_TRUE(ledger.admit("p1.1", r));
  EXPECT_EQ(first.count(), 0u);
  r.respond(Json("done"));
  EXPECT_EQ(first.json(), Json("done"));
  // The next count and another page's first call run too.
  Kept second;
  Responder r2 = second.responder;
  EXPECT_TRUE(ledger.admit("p1.2", r2));
  Kept other;
  Responder r3 = other.responder;
  EXPECT_TRUE(ledger.admit("p2.1", r3));
}

// The channel of a call failed while the call ran, and the page sent it once more: the repeat
// does not run; it takes the call's answer, which the first is given too when it is JSON.
TEST(CallLedger, ARepeatWhileTheCallRunsTakesItsAnswer) {
  CallLedger ledger;
  Kept first;
  Responder r = first.responder;
  ASSERT_TRUE(ledger.admit("page.1", r));
  Kept repeat;
  Responder rr = repeat.responder;
  EXPECT_FALSE(ledger.admit("page.1", rr));
  EXPECT_EQ(repeat.count(), 0u);
  // A third copy is refused at once.
  Kept third;
  Responder r3 = third.responder;
  EXPECT_FALSE(ledger.admit("page.1", r3));
  EXPECT_EQ(third.error(), "call page.1 was carried out already: a call runs at most once");
  r.respond(Json("done"));
  EXPECT_EQ(repeat.json(), Json("done"));
  EXPECT_EQ(first.json(), Json("done"));
  // Once answered, the id stays taken.
  Kept late;
  Responder rl = late.responder;
  EXPECT_FALSE(ledger.admit("page.1", rl));
  EXPECT_EQ(late.error(), "call page.1 was carried out already: a call runs at most once");
}

TEST(CallLedger, ARepeatAfterTheAnswerIsRefused) {
  CallLedger ledger;
  Kept first;
  Responder r = first.responder;
  ASSERT_TRUE(ledger.admit("page.1", r));
  r.respond(error_answer("it failed"));
  EXPECT_EQ(first.error(), "it failed");
  Kept repeat;
  Responder rr = repeat.responder;
  EXPECT_FALSE(ledger.admit("page.1", rr));
  EXPECT_EQ(repeat.error(), "call page.1 was carried out already: a call runs at most once");
}

// Bytes still arriving can be read once: the repeat takes them, the first is told so.
TEST(CallLedger, AStreamGoesToTheRepeat) {
  CallLedger ledger;
  Kept first(/*takes_streams=*/true);
  Responder r = first.responder;
  ASSERT_TRUE(ledger.admit("page.3", r));
  EXPECT_TRUE(r.takes_streams());
  Kept repeat(/*takes_streams=*/true);
  Responder rr = repeat.responder;
  EXPECT_FALSE(ledger.admit("page.3", rr));
  auto [out, reader] = ByteStream::open();
  r.respond(StreamedBytes{reader, 5});
  ASSERT_EQ(repeat.count(), 1u);
  EXPECT_TRUE(std::holds_alternative<StreamedBytes>(repeat.answers->front()));
  EXPECT_EQ(first.error(), std::string(kAnswerWentToRepeat));
}

// Whichever channels the call and its repeat came by, the repeat gets the bytes once, as its
// channel can take them (bytes still arriving are read whole for one that cannot), and the first
// call keeps no copy of them.
TEST(CallLedger, ARepeatGetsTheBytesAsItsChannelTakesThem) {
  struct Case {
    bool first_streams, repeat_streams, streamed;
  };
  Bytes body(300000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  for (bool first_streams : {false, true}) {
    for (bool repeat_streams : {false, true}) {
      for (bool streamed : {false, true}) {
        std::string name = std::string("first ") + (first_streams ? "streams" : "does not") +
                           ", repeat " + (repeat_streams ? "streams" : "does not") +
                           (streamed ? ", stream answer" : ", byte answer");
        CallLedger ledger;
        Kept first(first_streams), repeat(repeat_streams);
        Responder r = first.responder, rr = repeat.responder;
        ASSERT_TRUE(ledger.admit("page.1", r));
        ASSERT_FALSE(ledger.admit("page.1", rr));
        std::shared_ptr<ByteStream> out;
        if (streamed) {
          auto [stream, reader] = ByteStream::open();
          out = stream;
          // Some bytes come before the answer, the rest after it.
          out->push(Bytes(body.begin(), body.begin() + 1000));
          r.respond(StreamedBytes{reader, std::nullopt, body.size()});
          for (std::size_t at = 1000; at < body.size(); at += 70000) {
            out->push(Bytes(body.begin() + at, body.begin() + std::min(at + 70000, body.size())));
          }
          out->finish();
        } else {
          r.respond(Bytes(body));
        }
        EXPECT_EQ(first.error(), std::string(kAnswerWentToRepeat)) << name;
        ASSERT_EQ(repeat.count(), 1u) << name;
        const Answer& got = repeat.answers->front();
        if (streamed && repeat_streams) {
          EXPECT_TRUE(std::holds_alternative<StreamedBytes>(got)) << name;
        } else {
          ASSERT_TRUE(std::holds_alternative<Bytes>(got)) << name;
          EXPECT_TRUE(std::get<Bytes>(got) == body) << name;
          EXPECT_TRUE(!out || out->abandoned()) << name;
        }
      }
    }
  }
}

// Bytes still arriving that a repeat cannot take as they arrive, and that cannot be given whole
// (or whose page goes while they are read for it): the repeat is refused as a call carried out
// (the page then sends no request again), and the stream is let go, which stops its producer.
TEST(CallLedger, ARepeatThatCannotBeGivenTheBytesWholeIsRefused) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> max_size;
    std::size_t sent;
    enum { Ends, Fails, PageGoes } then;
    std::string why;
  };
  const Case cases[] = {
      {"larger than the bound", std::nullopt, 100000, 100001, Case::Ends,
       "the answer is larger than 100000 bytes"},
      {"said to be larger than the bound", 100001, 100000, 0, Case::Ends,
       "the answer is larger than 100000 bytes"},
      {"no bound named", std::nullopt, std::nullopt, 10, Case::Ends,
       "the answer is larger than 0 bytes"},
      {"fails", std::nullopt, 100000, 500, Case::Fails, "connection lost"},
      {"the page goes", std::nullopt, 100000, 500, Case::PageGoes,
       "stopped before the end of the answer"},
  };
  for (const Case& c : cases) {
    CallLedger ledger;
    Kept first(true), repeat(false);
    Responder r = first.responder, rr = repeat.responder;
    ASSERT_TRUE(ledger.admit("page.9", r));
    ASSERT_FALSE(ledger.admit("page.9", rr));
    auto [out, reader] = ByteStream::open();
    int gone = 0;
    out->set_producer({nullptr, [&] { ++gone; }});
    r.respond(StreamedBytes{reader, c.size, c.max_size});
    reader.reset();
    for (std::size_t at = 0; at < c.sent; at += 30000) {
      out->push(Bytes(std::min<std::size_t>(30000, c.sent - at), 1));
    }
    if (c.then == Case::Fails) out->fail("connection lost");
    if (c.then == Case::PageGoes) {
      EXPECT_EQ(repeat.count(), 0u) << c.name;
      rr.watch().cancel();
    }
    EXPECT_EQ(out->push(Bytes(10, 1)), ByteStream::Push::Gone) << c.name;
    EXPECT_EQ(first.error(), std::string(kAnswerWentToRepeat)) << c.name;
    std::string expected = undelivered_repeat("page.9", c.why);
    EXPECT_EQ(repeat.error(), expected) << c.name;
    EXPECT_NE(expected.find("was carried out already"), std::string::npos);
    EXPECT_EQ(gone, 1) << c.name;
  }
}

// Counts may come out of order (a large payload over the scheme arrives after later calls over
// messages); each runs once.
TEST(CallLedger, CountsOutOfOrderRunOnce) {
  CallLedger ledger;
  auto admit = [&](std::string_view id) {
    Kept k;
    Responder r = k.responder;
    bool runs = ledger.admit(id, r);
    if (runs) r.respond(Json(nullptr));
    return runs;
  };
  EXPECT_TRUE(admit("p.1"));
  EXPECT_TRUE(admit("p.4"));
  EXPECT_TRUE(admit("p.2"));
  EXPECT_FALSE(admit("p.4"));
  EXPECT_FALSE(admit("p.2"));
  EXPECT_TRUE(admit("p.3"));
  EXPECT_FALSE(admit("p.3"));
  EXPECT_FALSE(admit("p.1"));
  EXPECT_TRUE(admit("p.5"));
  // Far behind the highest count, the oldest missing ones count as come: refused, never twice.
  const std::uint64_t far = 5 + CallLedger::kMaxMissing + 10;
  EXPECT_TRUE(admit("p." + std::to_string(far)));
  EXPECT_FALSE(admit("p.6"));
  EXPECT_TRUE(admit("p." + std::to_string(far - 1)));
  EXPECT_FALSE(admit("p." + std::to_string(far - 1)));
}

// The ledger remembers the pages that called last; an older page's calls are forgotten.
TEST(CallLedger, PagesAreRememberedBoundedly) {
  CallLedger ledger;
  auto admit = [&](std::string_view id) {
    Kept k;
    Responder r = k.responder;
    bool runs = ledger.admit(id, r);
    if (runs) r.respond(Json(nullptr));
    return runs;
  };
  EXPECT_TRUE(admit("a.1"));
  for (std::size_t i = 1; i < CallLedger::kPages; ++i) {
    EXPECT_TRUE(admit("b" + std::to_string(i) + ".1"));
  }
  EXPECT_FALSE(admit("a.1"));
  EXPECT_TRUE(admit("c.1"));
  // "a" was the oldest of more than kPages pages.
  EXPECT_TRUE(admit("a.1"));
}

TEST(CallLedger, MalformedIdsAreRefused) {
  CallLedger ledger;
  for (std::string_view id :
       {"p", "p.", ".1", "p.0", "p.01", "p.-1", "p.1.2", "P.1", "p-q.1", "p.1x", "p. 1",
        "p.1234567890123456", "0123456789012345678901234567890123.1"}) {
    Kept k;
    Responder r = k.responder;
    EXPECT_FALSE(ledger.admit(id, r)) << id;
    EXPECT_EQ(k.error(), std::string(kMalformedCallId)) << id;
  }
  Kept k;
  Responder r = k.responder;
  EXPECT_TRUE(ledger.admit("01234567890123456789012345678901.123456789012345", r));
}

// Answers come on any thread; a repeat comes on the main thread meanwhile.
TEST(CallLedger, AnswersFromOtherThreads) {
  CallLedger ledger;
  constexpr int kCalls = 200;
  std::vector<Kept> firsts(kCalls), repeats(kCalls);
  std::vector<Responder> running;
  for (int i = 0; i < kCalls; ++i) {
    Responder r = firsts[i].responder;
    ASSERT_TRUE(ledger.admit("t." + std::to_string(i + 1), r));
    running.push_back(r);
  }
  std::thread answering([&] {
    for (int i = 0; i < kCalls; ++i) running[i].respond(Json(i));
  });
  for (int i = 0; i < kCalls; ++i) {
    Responder rr = repeats[i].responder;
    EXPECT_FALSE(ledger.admit("t." + std::to_string(i + 1), rr));
  }
  answering.join();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(firsts[i].json(), Json(i));
    // The repeat took the answer, or came after it and was refused.
    ASSERT_EQ(repeats[i].count(), 1u);
    if (std::holds_alternative<Json>(repeats[i].answers->front())) {
      EXPECT_EQ(repeats[i].json(), Json(i));
    } else {
      EXPECT_EQ(repeats[i].error(), repeated_call("t." + std::to_string(i + 1)));
    }
  }
}

}  // namespace
}  // namespace brenk::host
