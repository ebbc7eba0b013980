#include "host/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace brenk::host {

std::pair<std::shared_ptr<ByteStream>, std::shared_ptr<ByteStream::Reader>> ByteStream::open() {
  std::shared_ptr<ByteStream> stream(new ByteStream());
  auto reader = std::make_shared<Reader>(stream);
  return {std::move(stream), std::move(reader)};
}

void ByteStream::wake(std::unique_lock<std::mutex>& lock) {
  auto waker = std::exchange(waker_, nullptr);
  lock.unlock();
  if (waker) waker();
}

bool ByteStream::push(Bytes piece) {
  std::unique_lock lock(mutex_);
  if (abandoned_) return false;
  if (ended_ || failure_ || piece.empty()) return true;
  pieces_.push_back(std::move(piece));
  wake(lock);
  return true;
}

void ByteStream::finish() {
  std::unique_lock lock(mutex_);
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

ByteStream::Reader::~Reader() {
  std::lock_guard lock(stream_->mutex_);
  stream_->abandoned_ = true;
  stream_->waker_ = nullptr;
  // What was not taken goes now, not when the producer lets go of the stream.
  stream_->pieces_.clear();
}

ByteStream::Reader::Read ByteStream::Reader::read(std::span<std::uint8_t> into,
                                                  std::function<void()> waker) {
  ByteStream& s = *stream_;
  std::lock_guard lock(s.mutex_);
  std::size_t count = 0;
  while (count < into.size() && !s.pieces_.empty()) {
    Bytes& front = s.pieces_.front();
    std::size_t n = std::min(into.size() - count, front.size() - s.offset_);
    std::memcpy(into.data() + count, front.data() + s.offset_, n);
    count += n;
    s.offset_ += n;
    if (s.offset_ == front.size()) {
      s.pieces_.pop_front();
      s.offset_ = 0;
    }
  }
  if (count > 0 || into.empty()) return {State::Bytes, count, {}};
  if (s.failure_) return {State::Failed, 0, *s.failure_};
  if (s.ended_) return {State::Ended, 0, {}};
  s.waker_ = std::move(waker);
  return {State::Waiting, 0, {}};
}

}  // namespace brenk::host
