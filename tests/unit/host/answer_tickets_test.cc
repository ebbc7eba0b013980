/*
 * Tests AnswerTickets, which keeps byte answers, streams and failures under 32-character names
 * until a page takes them once, their life ends or the page goes, with all of them counted against
 * one HeldBytes bound. message_reply picks how an answer travels, marked by its first character:
 * 'b' for inline bytes, 'j' for JSON, 't' for a ticket, 'e' for an error. HostCore checks the
 * invoke key and the origin before it redeems a ticket or gives a piece of a pulled stream.
 */
#include "host/answer_tickets.h"

#include <gtest/gtest.h>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
#include "host/message_call.h"

namespace brenk::host {
namespace {

// A missing answer, or one that holds a stream or JSON, gives nullopt, so comparing the result
// with Bytes fails instead of throwing.
std::optional<Bytes> bytes_of(std::optional<Answer> a) {
  if (!a || !std::holds_alternative<Bytes>(*a)) return std::nullopt;
  return std::get<Bytes>(std::move(*a));
}

// Any answer that is not an error gives a marker string, so EXPECT_EQ against an error message
// fails with a readable value.
std::string error_text(const Answer& a) {
  if (!std::holds_alternative<ErrorAnswer>(a)) return "<not an error>";
  return std::get<ErrorAnswer>(a).value.get<std::string>();
}

TEST(AnswerTickets, EachTicketGivesItsBytesOnceAndHeldBytesStayBounded) {
  // The 60 and 40 byte answers fill this bound of 100 exactly, so one more byte (c) would make
  // 101.
  HeldBytes bound(100);
  AnswerTickets tickets(bound);
  Bytes a(60, 1), b(40, 2), c(1, 3);
  auto ta = tickets.hold(a);
  auto tb = tickets.hold(b);
  ASSERT_TRUE(ta && tb);
  EXPECT_NE(*ta, *tb);
  EXPECT_EQ(ta->size(), 32u);
  EXPECT_EQ(tickets.held_bytes(), 100u);
  // Over the bound: no ticket, and the bytes stay with the caller.
  EXPECT_FALSE(tickets.hold(c));
  EXPECT_EQ(c, Bytes(1, 3));
  EXPECT_EQ(bytes_of(tickets.take(*ta)), Bytes(60, 1));
  // A ticket is gone once taken, and an unknown name gives nothing either.
  EXPECT_FALSE(tickets.take(*ta));
  EXPECT_FALSE(tickets.take("unknown"));
  tickets.take(*tb);
  EXPECT_FALSE(tickets.take(*tb));
  // Taking tb gives back its 40 bytes; with nothing held, the one byte of c now fits.
  EXPECT_EQ(tickets.held_bytes(), 0u);
  EXPECT_TRUE(tickets.hold(c));
}

TEST(AnswerTickets, ATicketNotFetchedGoesWithItsBytesWhenItsLifeEnds) {
  using namespace std::chrono_literals;
  AnswerTickets tickets;
  // With nothing held there is no expiry to wait for.
  EXPECT_FALSE(tickets.next_expiry());
  const auto t0 = AnswerTickets::Clock::now();
  const auto life = std::chrono::seconds(kTicketLifeSeconds);
  Bytes a(10, 1), b(20, 2);
  auto ta = tickets.hold(a, t0);
  auto tb = tickets.hold(b, t0 + 3s);
  ASSERT_TRUE(ta && tb);
  // The earliest expiry is a's hold time plus the life, not b's later t0 + 3s + life.
  EXPECT_EQ(tickets.next_expiry(), t0 + life);
  // One millisecond short of the life, both answers stay: 10 + 20 = 30 bytes.
  tickets.drop_expired(t0 + life - 1ms);
  EXPECT_EQ(tickets.held_bytes(), 30u);
  // At exactly t0 + life, a is dropped, so the end of a life counts as expired, and only b's 20
  // bytes stay.
  tickets.drop_expired(t0 + life);
  EXPECT_FALSE(tickets.take(*ta));
  EXPECT_EQ(tickets.held_bytes(), 20u);
  EXPECT_EQ(tickets.next_expiry(), t0 + 3s + life);
  EXPECT_EQ(bytes_of(tickets.take(*tb)), Bytes(20, 2));
  EXPECT_FALSE(tickets.next_expiry());
  EXPECT_EQ(tickets.held_bytes(), 0u);
}

TEST(AnswerTickets, OnlyLargeBytesOfCallsThatAskGoByTicket) {
  AnswerTickets tickets;
  const Bytes large(kTicketAnswerBytes, 7);
  EXPECT_EQ(message_reply(Bytes{0xff, 0x00}, &tickets), "b/wA=");
  EXPECT_EQ(message_reply(Bytes(kTicketAnswerBytes - 1, 7), &tickets)[0], 'b');
  // The third argument sets the size from which an answer goes by ticket: 99 bytes stay inline and
  // 100 bytes go by ticket.
  EXPECT_EQ(message_reply(Bytes(99, 7), &tickets, 100)[0], 'b');
  EXPECT_EQ(message_reply(Bytes(100, 7), &tickets, 100)[0], 't');
  // Without tickets, even a large answer goes inline.
  EXPECT_EQ(message_reply(Bytes(large), nullptr)[0], 'b');
  // JSON never goes by ticket, whatever its size.
  EXPECT_EQ(message_reply(Json(std::string(kTicketAnswerBytes, 'x')), &tickets)[0], 'j');
  std::string reply = message_reply(Bytes(large), &tickets);
  ASSERT_EQ(reply[0], 't');
  EXPECT_EQ(bytes_of(tickets.take(reply.substr(1))), large);
  // With the bound reached the answer goes inline.
  HeldBytes small(kTicketAnswerBytes - 1);
  AnswerTickets full(small);
  EXPECT_EQ(message_reply(Bytes(large), &full)[0], 'b');

  // Parses a head of the form "k\n" plus a JSON object and reads whether the call asks for a
  // ticket. Only a JSON true counts; the string "true" and a missing field do not.
  auto asks = [](std::string_view head) {
    auto parsed = parse_message_call(head);
    return std::get<MessageCall>(parsed).ticket;
  };
  EXPECT_TRUE(
      asks("k\n"
           R"({"name":"a","ticket":true})"));
  EXPECT_FALSE(
      asks("k\n"
           R"({"name":"a","ticket":"true"})"));
  EXPECT_FALSE(
      asks("k\n"
           R"({"name":"a"})"));
}

TEST(AnswerTickets, AStreamGoesByTicketOnceAndItsProducerHearsWhenNobodyWillRead) {
  using namespace std::chrono_literals;
  AnswerTickets tickets;
  const auto t0 = AnswerTickets::Clock::now();
  auto [taken, taken_reader] = ByteStream::open();
  auto [dropped, dropped_reader] = ByteStream::open();
  std::string reply = message_reply(StreamedBytes{std::move(taken_reader)}, &tickets);
  ASSERT_EQ(reply[0], 't');
  std::string late = tickets.hold(StreamedBytes{std::move(dropped_reader)}, t0);
  // A held stream adds nothing to held_bytes here; only byte answers count there.
  EXPECT_EQ(tickets.held_bytes(), 0u);
  // Without tickets the channel cannot deliver a stream: an error, and the producer stops.
  auto [refused, refused_reader] = ByteStream::open();
  // With nothing to hold it, the reader is dropped at once, so the producer's next push gives
  // Gone.
  EXPECT_EQ(message_reply(StreamedBytes{std::move(refused_reader)}, nullptr)[0], 'e');
  EXPECT_EQ(refused->push(Bytes{1}), ByteStream::Push::Gone);

  auto answer = tickets.take(reply.substr(1));
  ASSERT_TRUE(answer && std::holds_alternative<StreamedBytes>(*answer));
  EXPECT_FALSE(tickets.take(reply.substr(1)));
  // The taken answer still holds the reader, so the producer may go on.
  EXPECT_EQ(taken->push(Bytes{1, 2}), ByteStream::Push::More);
  std::uint8_t out[4];
  auto read = std::get<StreamedBytes>(*answer).reader->read(out, nullptr);
  EXPECT_EQ(read.count, 2u);

  // The dropped stream's reader is still held by its ticket, so a push succeeds until the ticket
  // expires.
  EXPECT_EQ(dropped->push(Bytes{1}), ByteStream::Push::More);
  tickets.drop_expired(t0 + std::chrono::seconds(kTicketLifeSeconds));
  EXPECT_FALSE(tickets.take(late));
  EXPECT_EQ(dropped->push(Bytes{2}), ByteStream::Push::Gone);
  // Letting go of the taken answer drops the last reader, and its producer then hears Gone.
  answer.reset();
  EXPECT_EQ(taken->push(Bytes{3}), ByteStream::Push::Gone);
}

// Held bytes and the unread bytes of streams share one bound: streams that fill it send byte
// answers inline; a dropped ticket stops its stream's producer even while it waits, and gives
// its bytes back.
TEST(AnswerTickets, StreamsCountAgainstTheBoundAndADroppedOneStopsItsProducer) {
  // The stream, opened with a window of 600, and the held answers share this bound of 1000.
  HeldBytes bound(1000);
  AnswerTickets tickets(bound);
  const auto t0 = AnswerTickets::Clock::now();
  auto [stream, reader] = ByteStream::open(600, bound);
  int gone = 0;
  stream->set_producer({nullptr, [&] { ++gone; }});
  std::string reply = message_reply(StreamedBytes{std::move(reader)}, &tickets, 100);
  ASSERT_EQ(reply[0], 't');
  // 700 bytes is over the stream's window of 600, so the producer must wait, but all 700 count
  // against the bound.
  EXPECT_EQ(stream->push(Bytes(700, 1)), ByteStream::Push::Wait);
  EXPECT_EQ(bound.held(), 700u);
  // 700 + 400 would pass 1000, so this answer goes inline. The next 300 fill the bound exactly and
  // go by ticket.
  EXPECT_EQ(message_reply(Bytes(400, 2), &tickets, 100)[0], 'b');
  std::string held = message_reply(Bytes(300, 3), &tickets, 100);
  ASSERT_EQ(held[0], 't');
  EXPECT_EQ(bound.held(), 1000u);
  EXPECT_EQ(tickets.held_bytes(), 300u);

  // Past the life, both tickets drop: the stream's producer hears once, and the bound gives back
  // all 1000 bytes.
  tickets.drop_expired(t0 + std::chrono::seconds(kTicketLifeSeconds + 1));
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(bound.held(), 0u);
  EXPECT_EQ(tickets.held_bytes(), 0u);
  // With room again, the 400 bytes that went inline before now go by ticket.
  EXPECT_EQ(message_reply(Bytes(400, 2), &tickets, 100)[0], 't');

  // The page's going drops every ticket at once.
  auto [other, other_reader] = ByteStream::open(600, bound);
  other->set_producer({nullptr, [&] { ++gone; }});
  tickets.hold(StreamedBytes{std::move(other_reader)});
  // drop_all tells the waiting producer at once, without waiting for any life to end.
  tickets.drop_all();
  EXPECT_EQ(gone, 2);
  EXPECT_EQ(bound.held(), 0u);
  EXPECT_FALSE(tickets.next_expiry());
}

// Why a streamed answer failed is kept under a name for its page to ask once.
TEST(AnswerTickets, AStreamsFailureIsTakenOnceUnderItsName) {
  HeldBytes bound(1000);
  AnswerTickets tickets(bound);
  // Each new name has 32 characters, and two calls give different names.
  std::string name = AnswerTickets::new_name();
  EXPECT_EQ(name.size(), 32u);
  EXPECT_NE(name, AnswerTickets::new_name());
  // The failure is kept as a JSON string under the name, and like a ticket it can be taken only
  // once.
  tickets.hold_failure(name, "connection lost");
  auto failure = tickets.take(name);
  ASSERT_TRUE(failure && std::holds_alternative<Json>(*failure));
  EXPECT_EQ(std::get<Json>(*failure), Json("connection lost"));
  EXPECT_FALSE(tickets.take(name));
}

TEST(AnswerTickets, OnlyTheOwnPageWithTheKeyRedeemsATicketOrTakesAPieceOfItsStream) {
  config::BuiltInConfig config;
  config.windows.emplace_back();
  HostBuilder b;
  const std::string key = "01234567890123456789";
  b.invoke_key = key;
  headless::HeadlessApp app(std::move(b), config, nullptr);
  HostCore& core = app.core();
  Bytes bytes(10, 5);
  std::string ticket = *core.tickets().hold(bytes);
  auto [stream, reader] = ByteStream::open();
  int gone = 0;
  stream->set_producer({nullptr, [&] { ++gone; }});
  // Starting a pull gives the id that pull_piece asks for.
  std::uint64_t pull = core.pulls().start({std::move(reader), std::nullopt});
  // Pushes bytes so that the pull has a piece ready once a call is let through.
  stream->push(Bytes(3, 6));
  std::optional<AnswerPulls::Piece> piece;
  auto give = [&](AnswerPulls::Piece p) { piece = std::move(p); };
  // Refusals leave the ticket and the pull for their own page.
  const std::tuple<std::string, Origin, std::string> refused[] = {
      {"", Origin::Local, "invalid invoke key"},
      {"01234567890123456788", Origin::Local, "invalid invoke key"},
      {key, Origin::Remote, "Command answer ticket not allowed by ACL"},
      {"", Origin::Remote, "Command answer ticket not allowed by ACL"},
  };
  // A wrong or empty key from a local page is refused for bad key; any key from a remote origin is
  // refused by the ACL. Each refusal leaves the ticket and the pull in place, as the calls after
  // the loop show.
  for (const auto& [k, origin, error] : refused) {
    EXPECT_EQ(error_text(core.redeem_ticket(k, origin, ticket)), error) << k;
    piece.reset();
    // A refused pull is answered at once with an Error piece that carries the same text.
    core.pull_piece(k, origin, pull, give);
    ASSERT_TRUE(piece) << k;
    EXPECT_EQ(piece->kind, AnswerPulls::Piece::Kind::Error) << k;
    EXPECT_EQ(piece->why, error) << k;
  }
  EXPECT_EQ(std::get<Bytes>(core.redeem_ticket(key, Origin::Local, ticket)), Bytes(10, 5));
  // The ticket is gone once redeemed, and an empty, short or lengthened name is unknown too.
  for (const std::string& t : {ticket, std::string(), std::string("0123"), ticket + "0"}) {
    EXPECT_EQ(error_text(core.redeem_ticket(key, Origin::Local, t)), "unknown answer ticket");
  }
  piece.reset();
  core.pull_piece(key, Origin::Local, pull, give);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->bytes, Bytes(3, 6));
  // A pull ends with its page, its producer told.
  piece.reset();
  // No bytes are waiting, so give is not called; the pull waits until more comes or the page goes.
  core.pull_piece(key, Origin::Local, pull, give);
  EXPECT_FALSE(piece);
  // The page going tells the producer, answers the waiting pull with a Failed piece and removes
  // every pull.
  core.page_gone();
  EXPECT_EQ(gone, 1);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->kind, AnswerPulls::Piece::Kind::Failed);
  EXPECT_EQ(piece->why, "the page has gone");
  EXPECT_EQ(core.pulls().size(), 0u);
}

}  // namespace
}  // namespace brenk::host
