#include "host/byte_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brenk::host {
namespace {

using State = ByteStream::Reader::State;

// Reads to the end as a reader that waits for its waker would.
std::pair<Bytes, ByteStream::Reader::Read> read_all(ByteStream::Reader& reader, std::size_t chunk) {
  Bytes got;
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  for (;;) {
    Bytes buffer(chunk);
    auto read = reader.read(buffer, [&] {
      std::lock_guard lock(mutex);
      wake = true;
      woken.notify_all();
    });
    if (read.state == State::Bytes) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + read.count);
    } else if (read.state == State::Waiting) {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return wake; });
      wake = false;
    } else {
      return {got, read};
    }
  }
}

TEST(ByteStream, TheReaderGetsEveryPieceInOrderThenHowItEnded) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case c : {Case{"ends", false}, Case{"fails", true}}) {
    auto [stream, reader] = ByteStream::open();
    Bytes sent;
    std::thread producer([&, s = stream] {
      for (int i = 0; i < 200; ++i) {
        Bytes piece(1 + (i * 37) % 5000, static_cast<std::uint8_t>(i));
        sent.insert(sent.end(), piece.begin(), piece.end());
        EXPECT_EQ(s->push(std::move(piece)), ByteStream::Push::More);
        if (i % 50 == 0) std::this_thread::yield();
      }
      if (c.fails) {
        s->fail("connection lost");
      } else {
        s->finish();
      }
      // Nothing counts after the end.
      s->push(Bytes{9});
      s->fail("late");
    });
    auto [got, last] = read_all(*reader, 3000);
    producer.join();
    EXPECT_EQ(got, sent) << c.name;
    EXPECT_EQ(last.state, c.fails ? State::Failed : State::Ended) << c.name;
    EXPECT_EQ(last.failure, c.fails ? "connection lost" : "") << c.name;
  }
}

TEST(ByteStream, TheProducerHearsOnceTheReaderHasGone) {
  HeldBytes held(1 << 30);
  auto [stream, reader] = ByteStream::open(kStreamWindow, held);
  int gone = 0;
  stream->set_producer({nullptr, [&] { ++gone; }});
  std::atomic<int> wakes{0};
  Bytes one(1);
  EXPECT_EQ(reader->read(one, [&] { ++wakes; }).state, State::Waiting);
  EXPECT_EQ(stream->push(Bytes(1 << 20, 1)), ByteStream::Push::More);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(stream->abandoned());
  EXPECT_EQ(held.held(), 1u << 20);
  // Also while the producer waits for nothing more to come: told at once, the bytes let go.
  reader.reset();
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(held.held(), 0u);
  EXPECT_TRUE(stream->abandoned());
  EXPECT_EQ(stream->push(Bytes{1}), ByteStream::Push::Gone);
  stream->finish();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(gone, 1);
  // A producer set after the reader went hears it at once.
  stream->set_producer({nullptr, [&] { ++gone; }});
  EXPECT_EQ(gone, 2);
}

// A stream nobody reads holds its window at most: from there its producer waits, and goes on once
// the reader has taken half of it.
TEST(ByteStream, AnUnreadStreamHoldsItsWindowAndItsProducerWaitsForTheReader) {
  HeldBytes held(1 << 30);
  auto [stream, reader] = ByteStream::open(100, held);
  int resumed = 0;
  stream->set_producer({[&] { ++resumed; }, nullptr});
  EXPECT_EQ(stream->push(Bytes(60, 1)), ByteStream::Push::More);
  EXPECT_EQ(stream->push(Bytes(40, 2)), ByteStream::Push::Wait);
  EXPECT_EQ(stream->unread(), 100u);
  EXPECT_EQ(held.held(), 100u);
  Bytes out(30);
  EXPECT_EQ(reader->read(out, nullptr).count, 30u);
  EXPECT_EQ(resumed, 0);  // 70 left
  EXPECT_EQ(reader->read({out.data(), 19}, nullptr).count, 19u);
  EXPECT_EQ(resumed, 0);  // 51 left
  EXPECT_EQ(reader->read({out.data(), 1}, nullptr).count, 1u);
  EXPECT_EQ(resumed, 1);  // half
  EXPECT_EQ(held.held(), 50u);
  Bytes rest(100);
  EXPECT_EQ(reader->read(rest, nullptr).count, 50u);
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(held.held(), 0u);
  EXPECT_EQ(stream->push(Bytes(10, 3)), ByteStream::Push::More);
}

// Streams count against the bound of held answers with everything else held: while it is full
// they wait, also those below their window, and go on when room comes back.
TEST(ByteStream, StreamsWaitWhileHeldAnswersFillTheirBound) {
  HeldBytes held(100);
  auto [a, a_reader] = ByteStream::open(1000, held);
  auto [b, b_reader] = ByteStream::open(1000, held);
  int a_resumed = 0, b_resumed = 0;
  a->set_producer({[&] { ++a_resumed; }, nullptr});
  b->set_producer({[&] { ++b_resumed; }, nullptr});
  EXPECT_EQ(a->push(Bytes(100, 1)), ByteStream::Push::Wait);
  EXPECT_EQ(b->push(Bytes(10, 2)), ByteStream::Push::Wait);
  EXPECT_EQ(held.held(), 110u);
  EXPECT_FALSE(held.try_add(1));
  // B's reader takes all B had; the bound is still reached, so B waits on.
  Bytes out(50);
  EXPECT_EQ(b_reader->read(out, nullptr).count, 10u);
  EXPECT_EQ(b_resumed, 0);
  // A's reader makes room: both go on.
  EXPECT_EQ(a_reader->read(out, nullptr).count, 50u);
  EXPECT_EQ(a_resumed, 1);
  EXPECT_EQ(b_resumed, 1);
  EXPECT_EQ(held.held(), 50u);
  // Dropping A lets go of what it held.
  a_reader.reset();
  EXPECT_EQ(held.held(), 0u);
}

}  // namespace
}  // namespace brenk::host
