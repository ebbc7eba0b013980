/*
 * Carries an answer's bytes from one producer to a single Reader. The producer pushes pieces under
 * the stream's mutex. The reader drains them in consume, which releases them from the shared
 * HeldBytes count and may resume a producer that push told to wait. Push sets waiting_ once unread
 * bytes reach the window or HeldBytes is full. maybe_resume clears it only when at most half the
 * window is unread and HeldBytes has room; otherwise it registers a room hook. Wakers and producer
 * callbacks are taken out under the lock and run after it is released. read_whole builds on the
 * reader to collect a whole answer up to a limit and hand it over once.
 */
#include "host/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "common/free_memory.h"

namespace brenk::host {

std::pair<std::shared_ptr<ByteStream>, std::shared_ptr<ByteStream::Reader>> ByteStream::open(
    std::size_t window, HeldBytes& held) {
  // The constructor is private, so make_shared cannot reach it; the stream must still be owned by
  // a shared_ptr for weak_from_this in maybe_resume to work.
  std::shared_ptr<ByteStream> stream(new ByteStream(window, held));
  // The reader holds a shared_ptr to the stream, so the stream outlives its reader.
  auto reader = std::make_shared<Reader>(stream);
  return {std::move(stream), std::move(reader)};
}

ByteStream::~ByteStream() {
  // The reader, which lets go of the unread bytes, always goes first; this is for safety.
  held_.remove(unread_);
}

void ByteStream::wake(std::unique_lock<std::mutex>& lock) {
  // Clearing waker_ means each waker runs at most once. Unlocking first lets the waker call read
  // or take again, which locks the non-recursive mutex_.
  auto waker = std::exchange(waker_, nullptr);
  lock.unlock();
  if (waker) waker();
}

void ByteStream::set_producer(Producer producer) {
  std::function<void()> gone;
  {
    std::lock_guard lock(mutex_);
    // With the reader already gone, the producer is not stored, so its resume never runs; only
    // gone is called, after the lock is released.
    if (abandoned_) {
      gone = std::move(producer.gone);
    } else {
      producer_ = std::move(producer);
    }
  }
  if (gone) gone();
}

ByteStream::Push ByteStream::push(Bytes piece) {
  std::unique_lock lock(mutex_);
  if (abandoned_) return Push::Gone;
  // After finish or fail, and for an empty piece, nothing is queued and no reader is woken.
  if (ended_ || failure_ || piece.empty()) return Push::More;
  unread_ += piece.size();
  held_.add(piece.size());
  pieces_.push_back(std::move(piece));
  // waiting_ stays set until maybe_resume clears it, so every push in between answers Wait. With a
  // 4 MiB window and 3.9 MiB unread, a 200 KiB piece brings unread to 4.1 MiB and returns Wait;
  // the reader is still woken.
  if (unread_ >= window_ || held_.full()) waiting_ = true;
  bool wait = waiting_;
  wake(lock);
  return wait ? Push::Wait : Push::More;
}

void ByteStream::maybe_resume() {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    // A hook that waits for room already resumes the producer when there is some.
    if (!waiting_ || waiting_room_ || abandoned_ || unread_ > window_ / 2) return;
    // A weak pointer keeps the hook held by HeldBytes from keeping the stream alive; once the
    // stream is destroyed the hook does nothing.
    std::weak_ptr<ByteStream> self = weak_from_this();
    auto on_room = [self] {
      auto s = self.lock();
      if (!s) return;
      {
        std::lock_guard lock(s->mutex_);
        s->waiting_room_ = false;
      }
      // Rechecks everything from the start, since unread bytes or abandonment may have changed
      // while the hook waited.
      s->maybe_resume();
    };
    // Still full: the last bytes that let go of room run the hook.
    if (held_.wait_for_room(std::move(on_room))) {
      waiting_room_ = true;
      return;
    }
    waiting_ = false;
    // Copied under the lock and called after it is released, so the producer may push from inside
    // resume.
    resume = producer_.resume;
  }
  if (resume) resume();
}

void ByteStream::finish() {
  std::unique_lock lock(mutex_);
  // Whichever of finish and fail comes first wins; both wake a waiting reader, which sees the end
  // or failure only after draining the queued bytes.
  if (ended_ || failure_) return;
  ended_ = true;
  wake(lock);
}

void ByteStream::fail(std::string why) {
  std::unique_lock lock(mutex_);
  if (ended_ || failure_) return;
  failure_ = std::move(why);
  wake(lock);
}

bool ByteStream::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

std::size_t ByteStream::unread() const {
  std::lock_guard lock(mutex_);
  return unread_;
}

ByteStream::Reader::~Reader() {
  ByteStream& s = *stream_;
  std::size_t freed;
  std::function<void()> gone;
  {
    // Declared before the lock, so the swapped-out pieces are destroyed only after the lock is
    // released.
    std::deque<Bytes> pieces;
    std::lock_guard lock(s.mutex_);
    // From here on, push returns Gone and maybe_resume does nothing.
    s.abandoned_ = true;
    s.waker_ = nullptr;
    // What was not taken goes now, not when the producer lets go of the stream.
    freed = std::exchange(s.unread_, 0);
    s.pieces_.swap(pieces);
    gone = std::move(s.producer_.gone);
    s.producer_ = {};
  }
  // The HeldBytes count, gone and the memory give-back all run outside the lock; the give-back
  // only happens when at least kGiveBackFrom bytes were freed.
  s.held_.remove(freed);
  if (gone) gone();
  if (freed >= kGiveBackFrom) give_back_free_memory();
}

template <typename Sink>
ByteStream::Reader::Read ByteStream::Reader::consume(std::size_t max, Sink&& sink,
                                                     std::function<void()> waker) {
  ByteStream& s = *stream_;
  std::size_t count = 0;
  Read result{State::Bytes, 0, {}};
  {
    std::lock_guard lock(s.mutex_);
    // Capping by unread_ keeps the loop within the queued pieces. With pieces of 3 and 5 bytes,
    // offset 0 and max 4: the first piece gives 3 and is popped, the second gives 1, leaving
    // offset_ 1 and unread 4.
    std::size_t total = std::min(max, s.unread_);
    while (count < total) {
      Bytes& front = s.pieces_.front();
      std::size_t n = std::min(total - count, front.size() - s.offset_);
      sink(front.data() + s.offset_, n, total);
      count += n;
      s.offset_ += n;
      if (s.offset_ == front.size()) {
        s.pieces_.pop_front();
        s.offset_ = 0;
      }
    }
    s.unread_ -= count;
    // Bytes come before failure, and failure before end. A zero max returns Bytes with count 0 and
    // never installs a waker. Only an open stream with nothing queued stores the waker, replacing
    // any earlier one.
    if (count > 0 || max == 0) {
      result.count = count;
    } else if (s.failure_) {
      result = {State::Failed, 0, *s.failure_};
    } else if (s.ended_) {
      result = {State::Ended, 0, {}};
    } else {
      s.waker_ = std::move(waker);
      result = {State::Waiting, 0, {}};
    }
  }
  // Done outside the lock because maybe_resume locks mutex_ itself.
  if (count > 0) {
    s.held_.remove(count);
    s.maybe_resume();
  }
  return result;
}

bool ByteStream::Reader::read_to_end() const {
  std::lock_guard lock(stream_->mutex_);
  // fail does not set ended_, so this stays false after a failure.
  return stream_->ended_ && stream_->unread_ == 0;
}

ByteStream::Reader::Read ByteStream::Reader::read(std::span<std::uint8_t> into,
                                                  std::function<void()> waker) {
  std::uint8_t* to = into.data();
  return consume(
      into.size(),
      [&to](const std::uint8_t* data, std::size_t n, std::size_t) {
        std::memcpy(to, data, n);
        // Advancing `to` makes successive pieces land contiguously in `into`.
        to += n;
      },
      std::move(waker));
}

ByteStream::Reader::Read ByteStream::Reader::take(std::size_t max, Bytes& piece,
                                                  std::function<void()> waker) {
  return consume(
      max,
      [&piece](const std::uint8_t* data, std::size_t n, std::size_t total) {
        // Appended to, it grows as vectors do: an exact reserve each time would copy it over.
        if (piece.empty()) piece.reserve(total);
        piece.insert(piece.end(), data, data + n);
      },
      std::move(waker));
}

namespace {

// Collects one stream's bytes into out_ until the end, a failure, the limit or a stop. The result
// goes to `done` once, through end.
class WholeRead : public std::enable_shared_from_this<WholeRead> {
 public:
  WholeRead(std::shared_ptr<ByteStream::Reader> reader, std::uint64_t limit,
            std::function<void(WholeBytes)> done)
      : reader_(std::move(reader)), limit_(limit), done_(std::move(done)) {}

  void reserve(std::uint64_t size) { out_.reserve(static_cast<std::size_t>(size)); }

  // Takes what has arrived; once the stream has ended, hands over what it gave.
  void pump() {
    // Keeps this alive during pump. The waker captures it too, so a pending waker keeps the read
    // alive until it fires or the reader drops it.
    auto self = shared_from_this();
    std::optional<WholeBytes> result;
    {
      std::lock_guard lock(mutex_);
      if (!reader_) return;
      while (!result) {
        // One byte past the limit tells a longer stream apart.
        std::uint64_t left = limit_ - out_.size();
        auto room = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, std::numeric_limits<std::size_t>::max() - 1) + 1);
        // A waker that comes while this holds the lock waits for it.
        auto read = reader_->take(room, out_, [self] { self->pump(); });
        switch (read.state) {
          case ByteStream::Reader::State::Bytes:
            if (out_.size() > limit_) result = longer_than(limit_);
            break;
          case ByteStream::Reader::State::Waiting:
            // No result yet; the stored waker calls pump again when more arrives.
            return;
          case ByteStream::Reader::State::Ended:
            result = std::move(out_);
            break;
          case ByteStream::Reader::State::Failed:
            result = std::move(read.failure);
            break;
        }
      }
    }
    // Called after mutex_ is released, because end locks it again.
    end(std::move(*result));
  }

  // Lets go of the stream before its end.
  void stop() { end(std::string("stopped before the end of the answer")); }

  static std::string longer_than(std::uint64_t limit) {
    return "the answer is larger than " + std::to_string(limit) + " bytes";
  }

 private:
  // Hands over the result, once; the stream goes first, so that its producer stops at once.
  void end(WholeBytes result) {
    std::shared_ptr<ByteStream::Reader> reader;
    std::function<void(WholeBytes)> done;
    {
      std::lock_guard lock(mutex_);
      // Once reader_ is cleared, a later stop or pump hands over nothing.
      if (!reader_) return;
      reader = std::move(reader_);
      done = std::move(done_);
      // Frees out_'s buffer whether or not its bytes were moved into the result.
      Bytes().swap(out_);
    }
    // When this is the last reference, the Reader's destructor marks the stream abandoned and runs
    // the producer's gone before `done` is called.
    reader.reset();
    done(std::move(result));
  }

  std::mutex mutex_;
  std::shared_ptr<ByteStream::Reader> reader_;  // none once ended
  const std::uint64_t limit_;
  Bytes out_;
  std::function<void(WholeBytes)> done_;
};

}  // namespace

std::function<void()> read_whole(StreamedBytes stream, std::uint64_t limit,
                                 std::function<void(WholeBytes)> done) {
  // A known size over the limit is refused without reading, and the reader is dropped first so the
  // producer hears gone; the returned stopper does nothing.
  if (stream.size && *stream.size > limit) {
    stream.reader.reset();
    done(WholeRead::longer_than(limit));
    return [] {};
  }
  auto read = std::make_shared<WholeRead>(std::move(stream.reader), limit, std::move(done));
  if (stream.size) read->reserve(*stream.size);
  // The first pump takes what has already arrived, so `done` may run before read_whole returns.
  // The stopper captures the read, which keeps it alive.
  read->pump();
  return [read] { read->stop(); };
}

}  // namespace brenk::host
