// Bytes of an answer that are still arriving: a producer on any thread hands pieces in and ends
// the stream; its one reader takes them as they come, so a large answer reaches the page while the
// rest of it is still on its way. What has arrived and is not read yet is bounded: from a window
// on, or while the held answers of the process fill their bound, the producer is asked to wait
// until the reader has taken enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "common/bytes.h"
#include "host/held_bytes.h"

namespace brenk::host {

// The unread bytes from which a stream asks its producer to wait: a few pieces of the reader's
// size, far below what an unread answer could otherwise pile up.
inline constexpr std::size_t kStreamWindow = 4 << 20;

class ByteStream : public std::enable_shared_from_this<ByteStream> {
 public:
  class Reader;
  // A new stream whose unread bytes count against `held`, and the reader that takes its bytes.
  static std::pair<std::shared_ptr<ByteStream>, std::shared_ptr<Reader>> open(
      std::size_t window = kStreamWindow, HeldBytes& held = held_answer_bytes());
  ~ByteStream();

  // What the producer hears, on any thread and never under the stream's lock: `resume` once the
  // wait a push asked for is over; `gone` once the reader has let go (at once when it already
  // has). Neither runs after the reader has gone, but `gone`.
  struct Producer {
    std::function<void()> resume;
    std::function<void()> gone;
  };
  void set_producer(Producer producer);

  enum class Push {
    More,  // give more
    Wait,  // give nothing more until `resume`
    Gone,  // the reader has gone: stop
  };
  // Adds a piece; it is kept whatever the answer, but Gone.
  Push push(Bytes piece);
  Push push(std::span<const std::uint8_t> piece) { return push(Bytes(piece.begin(), piece.end())); }
  // No more bytes: the reader sees the end after what it has not taken yet.
  void finish();
  // The bytes stop short: the reader gets what came before, then this failure.
  void fail(std::string why);
  bool abandoned() const;
  // Bytes that have arrived and are not read yet.
  std::size_t unread() const;

 private:
  ByteStream(std::size_t window, HeldBytes& held) : window_(window), held_(held) {}
  // Called with the lock released, so that a waker may take the lock again.
  void wake(std::unique_lock<std::mutex>& lock);
  // Ends the producer's wait once the reader has taken enough and the held answers have room.
  void maybe_resume();

  mutable std::mutex mutex_;
  const std::size_t window_;
  HeldBytes& held_;
  std::deque<Bytes> pieces_;
  std::size_t offset_ = 0;  // into pieces_.front()
  std::size_t unread_ = 0;
  bool ended_ = false;
  std::optional<std::string> failure_;
  bool abandoned_ = false;
  bool waiting_ = false;       // the producer was asked to wait
  bool waiting_room_ = false;  // ... and waits for room among the held answers
  std::function<void()> waker_;
  Producer producer_;
};

// The taking end. When it goes, the stream counts as abandoned and what it had not taken goes.
class ByteStream::Reader {
 public:
  enum class State { Bytes, Waiting, Ended, Failed };
  struct Read {
    State state;
    std::size_t count = 0;  // for State::Bytes
    std::string failure;    // for State::Failed
  };

  explicit Reader(std::shared_ptr<ByteStream> stream) : stream_(std::move(stream)) {}
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Copies up to into.size() bytes of what has arrived. Waiting: nothing has; `waker` then runs
  // once, on the producer's thread, when more arrives or the stream ends or fails.
  Read read(std::span<std::uint8_t> into, std::function<void()> waker);
  // As read(), appended to `piece`: all that has arrived, up to `max` bytes (into an empty
  // `piece` in one allocation).
  Read take(std::size_t max, Bytes& piece, std::function<void()> waker);
  // Whether the stream has ended and every byte of it was read.
  bool read_to_end() const;

 private:
  // Hands up to `max` bytes of what has arrived to `sink` and lets go of them.
  template <typename Sink>
  Read consume(std::size_t max, Sink&& sink, std::function<void()> waker);

  std::shared_ptr<ByteStream> stream_;
};

// An answer given as a stream of raw bytes. Copies share the reader.
struct StreamedBytes {
  std::shared_ptr<ByteStream::Reader> reader;
  // The whole length, when known before the end.
  std::optional<std::uint64_t> size;
  // The most bytes the producer gives; a reader that takes the answer only whole refuses a stream
  // that may give more, and one whose producer names no bound.
  std::optional<std::uint64_t> max_size;
};

// All the bytes of a stream, or why there are none.
using WholeBytes = std::variant<Bytes, std::string>;

// Reads the stream to its end into one buffer, on the producer's side as its bytes arrive (never
// waiting for them), for a channel that takes an answer only whole. `done` runs once with the
// bytes, or with why not: the stream's failure, more than `limit` bytes (the stream is let go
// then, which tells its producer to stop) or a stop. It runs on the thread that gave the end, or
// on this one when the stream has ended already. The answer lets go of the stream before its end.
std::function<void()> read_whole(StreamedBytes stream, std::uint64_t limit,
                                 std::function<void(WholeBytes)> done);

}  // namespace brenk::host
