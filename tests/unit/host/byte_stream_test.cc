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
        EXPECT_TRUE(s->push(std::move(piece)));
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
  auto [stream, reader] = ByteStream::open();
  std::atomic<int> wakes{0};
  Bytes one(1);
  EXPECT_EQ(reader->read(one, [&] { ++wakes; }).state, State::Waiting);
  EXPECT_TRUE(stream->push(Bytes(1 << 20, 1)));
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(stream->abandoned());
  reader.reset();
  EXPECT_TRUE(stream->abandoned());
  EXPECT_FALSE(stream->push(Bytes{1}));
  stream->finish();
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace brenk::host
