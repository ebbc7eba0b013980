#include "host/answer_pulls.h"

#include <gtest/gtest.h>

#include <vector>

namespace brenk::host {
namespace {

using Kind = AnswerPulls::Piece::Kind;

// Posted functions wait here until the test runs them, as the main loop would.
struct MainLoop {
  std::vector<std::function<void()>> queued;
  AnswerPulls::Post post() {
    return [this](std::function<void()> fn) { queued.push_back(std::move(fn)); };
  }
  void run() {
    auto now = std::exchange(queued, {});
    for (auto& fn : now) fn();
  }
};

// What one ask was given, if anything yet.
struct Asked {
  std::optional<AnswerPulls::Piece> piece;
  AnswerPulls::Give give() {
    return [this](AnswerPulls::Piece p) {
      EXPECT_FALSE(piece) << "given twice";
      piece = std::move(p);
    };
  }
};

AnswerPulls::Piece ask(AnswerPulls& pulls, std::uint64_t id) {
  Asked asked;
  pulls.next(id, asked.give());
  EXPECT_TRUE(asked.piece) << "nothing given at once";
  return asked.piece.value_or(AnswerPulls::Piece{Kind::Failed, {}, "nothing given", {}});
}

TEST(AnswerPulls, APieceIsWhatHasArrivedUpToTheBoundAndTheLastBytesEndThePull) {
  HeldBytes held(1 << 30);
  MainLoop loop;
  AnswerPulls pulls(loop.post(), held);
  auto [stream, reader] = ByteStream::open(kStreamWindow, held);
  std::uint64_t id = pulls.start({reader, 12 << 20});
  reader.reset();
  struct Step {
    std::size_t pushed;
    bool finish;
    Kind kind;
    std::size_t given;
  };
  // A piece takes all that has arrived, up to the bound; the end that follows the last bytes at
  // once comes with them.
  for (const Step& s :
       {Step{10, false, Kind::More, 10}, Step{6 << 20, false, Kind::More, kPullPieceBytes},
        Step{0, false, Kind::More, (6 << 20) - kPullPieceBytes}, Step{5, true, Kind::Last, 5}}) {
    for (std::size_t at = 0; at < s.pushed; at += 64 << 10) {
      stream->push(Bytes(std::min<std::size_t>(64 << 10, s.pushed - at), 1));
    }
    if (s.finish) stream->finish();
    auto piece = ask(pulls, id);
    EXPECT_EQ(piece.kind, s.kind);
    EXPECT_EQ(piece.bytes.size(), s.given);
    EXPECT_EQ(piece.size, 12u << 20);
  }
  EXPECT_EQ(pulls.size(), 0u);
  EXPECT_EQ(held.held(), 0u);
  EXPECT_EQ(ask(pulls, id).why, "unknown pull");
}

TEST(AnswerPulls, AnAskWaitsForBytesTheEndOrAFailure) {
  struct Case {
    const char* name;
    std::function<void(ByteStream&)> then;
    Kind kind;
    std::size_t bytes;
    const char* why;
  };
  for (const Case& c : {
           Case{"bytes", [](ByteStream& s) { s.push(Bytes(3, 7)); }, Kind::More, 3, ""},
           Case{"end", [](ByteStream& s) { s.finish(); }, Kind::Last, 0, ""},
           Case{"failure", [](ByteStream& s) { s.fail("connection lost"); }, Kind::Error, 0,
                "connection lost"},
       }) {
    HeldBytes held(1 << 30);
    MainLoop loop;
    AnswerPulls pulls(loop.post(), held);
    auto [stream, reader] = ByteStream::open(kStreamWindow, held);
    std::uint64_t id = pulls.start({std::move(reader), std::nullopt});
    Asked asked;
    pulls.next(id, asked.give());
    EXPECT_FALSE(asked.piece) << c.name;
    // Asked again meanwhile: refused, the first ask goes on.
    EXPECT_EQ(ask(pulls, id).why, "a piece is asked for already") << c.name;
    c.then(*stream);
    EXPECT_FALSE(asked.piece) << c.name << ": given on the producer's thread";
    loop.run();
    ASSERT_TRUE(asked.piece) << c.name;
    EXPECT_EQ(asked.piece->kind, c.kind) << c.name;
    EXPECT_EQ(asked.piece->bytes, Bytes(c.bytes, 7)) << c.name;
    EXPECT_EQ(asked.piece->why, c.why) << c.name;
    EXPECT_EQ(pulls.size(), c.kind == Kind::More ? 1u : 0u) << c.name;
  }
}

TEST(AnswerPulls, AFailureAfterSomePiecesEndsThePullWithItsText) {
  MainLoop loop;
  AnswerPulls pulls(loop.post());
  auto [stream, reader] = ByteStream::open();
  std::uint64_t id = pulls.start({std::move(reader), 300});
  stream->push(Bytes(100, 1));
  EXPECT_EQ(ask(pulls, id).kind, Kind::More);
  stream->push(Bytes(50, 2));
  stream->fail("transfer closed with 150 bytes remaining to read");
  // The bytes before the failure come first: the page learns of it with the next ask.
  EXPECT_EQ(ask(pulls, id).bytes, Bytes(50, 2));
  auto last = ask(pulls, id);
  EXPECT_EQ(last.kind, Kind::Error);
  EXPECT_EQ(last.why, "transfer closed with 150 bytes remaining to read");
  EXPECT_EQ(pulls.size(), 0u);
}

// The piece given last has not reached the page until it asks for the next: it counts with the
// held answers, so their bound holds the producer back.
TEST(AnswerPulls, APieceGivenCountsAgainstTheBoundUntilTheNextAsk) {
  HeldBytes held(150);
  MainLoop loop;
  AnswerPulls pulls(loop.post(), held);
  auto [stream, reader] = ByteStream::open(100, held);
  int resumed = 0;
  stream->set_producer({[&] { ++resumed; }, nullptr});
  std::uint64_t id = pulls.start({std::move(reader), std::nullopt});
  EXPECT_EQ(stream->push(Bytes(100, 1)), ByteStream::Push::Wait);
  EXPECT_EQ(ask(pulls, id).bytes.size(), 100u);
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(held.held(), 100u);
  EXPECT_EQ(stream->push(Bytes(60, 2)), ByteStream::Push::Wait);  // 160 held
  EXPECT_EQ(ask(pulls, id).bytes.size(), 60u);
  EXPECT_EQ(held.held(), 60u);
  EXPECT_EQ(resumed, 2);
  stream->finish();
  EXPECT_EQ(ask(pulls, id).kind, Kind::Last);
  EXPECT_EQ(held.held(), 0u);
}

TEST(AnswerPulls, WhenThePageGoesEveryPullEndsAndItsProducerStops) {
  HeldBytes held(1 << 30);
  MainLoop loop;
  auto pulls = std::make_unique<AnswerPulls>(loop.post(), held);
  auto [waiting, waiting_reader] = ByteStream::open(kStreamWindow, held);
  auto [given, given_reader] = ByteStream::open(kStreamWindow, held);
  int gone = 0;
  for (auto* s : {waiting.get(), given.get()}) s->set_producer({nullptr, [&] { ++gone; }});
  std::uint64_t a = pulls->start({std::move(waiting_reader), std::nullopt});
  std::uint64_t b = pulls->start({std::move(given_reader), std::nullopt});
  Asked asked;
  pulls->next(a, asked.give());
  waiting->push(Bytes(1, 1));  // its wake-up waits in the loop
  given->push(Bytes(1000, 1));
  given->push(Bytes(500, 1));
  EXPECT_EQ(ask(*pulls, b).bytes.size(), 1500u);
  given->push(Bytes(10, 2));
  EXPECT_EQ(held.held(), 1511u);
  pulls->drop_all("the page has gone");
  EXPECT_EQ(gone, 2);
  EXPECT_EQ(held.held(), 0u);
  ASSERT_TRUE(asked.piece);
  EXPECT_EQ(asked.piece->kind, Kind::Failed);
  EXPECT_EQ(asked.piece->why, "the page has gone");
  EXPECT_EQ(pulls->size(), 0u);
  EXPECT_EQ(ask(*pulls, b).why, "unknown pull");
  // The wake-up finds nothing, also once the pulls are gone.
  pulls.reset();
  loop.run();
}

}  // namespace
}  // namespace brenk::host
