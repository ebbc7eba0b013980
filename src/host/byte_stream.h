// Bytes of an answer that are still arriving: a producer on any thread hands pieces in and ends
// the stream; its one reader takes them as they come, so a large answer reaches the page while the
// rest of it is still on its way.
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

#include "common/bytes.h"

namespace brenk::host {

class ByteStream {
 public:
  class Reader;
  // A new stream, and the reader that takes its bytes.
  static std::pair<std::shared_ptr<ByteStream>, std::shared_ptr<Reader>> open();

  // Adds a piece; false once the reader has gone, when the producer should stop.
  bool push(Bytes piece);
  bool push(std::span<const std::uint8_t> piece) { return push(Bytes(piece.begin(), piece.end())); }
  // No more bytes: the reader sees the end after what it has not taken yet.
  void finish();
  // The bytes stop short: the reader gets what came before, then this failure.
  void fail(std::string why);
  bool abandoned() const;

 private:
  ByteStream() = default;
  // Called with the lock released, so that a waker may take the lock again.
  void wake(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::deque<Bytes> pieces_;
  std::size_t offset_ = 0;  // into pieces_.front()
  bool ended_ = false;
  std::optional<std::string> failure_;
  bool abandoned_ = false;
  std::function<void()> waker_;
};

// The taking end. When it goes, the stream counts as abandoned.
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

 private:
  std::shared_ptr<ByteStream> stream_;
};

// An answer given as a stream of raw bytes. Copies share the reader.
struct StreamedBytes {
  std::shared_ptr<ByteStream::Reader> reader;
  // The whole length, when known before the end.
  std::optional<std::uint64_t> size;
};

}  // namespace brenk::host
