/*
 * Keeps pulls by id. `next` stores the page's ask and calls `step`, which takes at most
 * `kPullPieceBytes` from the reader. A reader that has nothing yet keeps the ask waiting, and its
 * wake-up posts `step` back to the main thread. A piece that was given stays counted in `held_`
 * until the next ask or `drop_all`.
 */
#include "host/answer_pulls.h"

#include <utility>

namespace brenk::host {

AnswerPulls::AnswerPulls(Post post, HeldBytes& held)
    : post_(std::move(post)), held_(held), self_(std::make_shared<AnswerPulls*>(this)) {}

std::uint64_t AnswerPulls::start(StreamedBytes stream) {
  std::uint64_t id = next_id_++;
  pulls_.emplace(id, Pull{std::move(stream.reader), stream.size, nullptr, 0});
  return id;
}

void AnswerPulls::next(std::uint64_t id, Give give) {
  auto it = pulls_.find(id);
  // An unknown id has no known size.
  if (it == pulls_.end()) return give({Piece::Kind::Failed, {}, "unknown pull", std::nullopt});
  Pull& pull = it->second;
  if (pull.waiting) {
    return give({Piece::Kind::Failed, {}, "a piece is asked for already", pull.size});
  }
  // Asking for the next piece means the page has taken the last one, so its bytes stop counting.
  held_.remove(std::exchange(pull.given, 0));
  pull.waiting = std::move(give);
  step(id);
}

void AnswerPulls::step(std::uint64_t id) {
  auto it = pulls_.find(id);
  if (it == pulls_.end() || !it->second.waiting) return;
  Pull& pull = it->second;
  Bytes bytes;
  // Runs on the producer thread, so it only posts `step` to the main thread.
  auto woken = [post = post_, self = std::weak_ptr<AnswerPulls*>(self_), id] {
    post([self, id] {
      if (auto pulls = self.lock()) (*pulls)->step(id);
    });
  };
  using State = ByteStream::Reader::State;
  auto read = pull.reader->take(kPullPieceBytes, bytes, std::move(woken));
  // The ask stays stored; `woken` runs `step` again once bytes arrive.
  if (read.state == State::Waiting) return;
  Piece piece{Piece::Kind::More, std::move(bytes), std::move(read.failure), pull.size};
  Give give = std::exchange(pull.waiting, nullptr);
  // The end that follows the bytes at once comes with them, saving the page an ask.
  if (read.state == State::Bytes && !pull.reader->read_to_end()) {
    pull.given = piece.bytes.size();
    held_.add(pull.given);
  } else {
    piece.kind = read.state == State::Failed ? Piece::Kind::Error : Piece::Kind::Last;
    // The pull is erased before `give` runs, so the callback already sees it ended.
    pulls_.erase(it);
  }
  give(std::move(piece));
}

void AnswerPulls::drop_all(const std::string& why) {
  // Takes the map out first, so `pulls_` is already empty while the callbacks run.
  auto pulls = std::exchange(pulls_, {});
  for (auto& [id, pull] : pulls) {
    held_.remove(pull.given);
    // The producer stops before the ask hears of it.
    pull.reader.reset();
    if (pull.waiting) pull.waiting({Piece::Kind::Failed, {}, why, pull.size});
  }
}

}  // namespace brenk::host
