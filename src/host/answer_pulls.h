// Streamed answers that the page takes piece by piece, each piece one message of the web-process
// extension: a piece is what the stream holds unread when it is asked for, so the stream's
// producer pauses at its window while the page has not asked for the next, as over the scheme.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "host/byte_stream.h"
#include "host/held_bytes.h"

namespace brenk::host {

// The most one piece holds: all that a stream paused at its window holds.
inline constexpr std::size_t kPullPieceBytes = kStreamWindow;

class AnswerPulls {
 public:
  // Runs a function on the main thread; called on the stream's producer thread.
  using Post = std::function<void(std::function<void()>)>;
  struct Piece {
    enum class Kind {
      More,    // bytes, and more to come: ask for the next piece
      Last,    // the last bytes
      Error,   // the answer failed: `why` is its failure, as the call's error
      Failed,  // no piece: `why` says why
    };
    Kind kind;
    Bytes bytes;
    std::string why;
    std::optional<std::uint64_t> size;  // the whole answer's length, when known
  };
  using Give = std::function<void(Piece)>;

  // A piece given counts against `held` until the next is asked for: the page has not taken it.
  explicit AnswerPulls(Post post, HeldBytes& held = held_answer_bytes());
  ~AnswerPulls() { drop_all("the page has gone"); }
  AnswerPulls(const AnswerPulls&) = delete;
  AnswerPulls& operator=(const AnswerPulls&) = delete;

  // Starts taking the stream's bytes: the pull's id, for `next`.
  std::uint64_t start(StreamedBytes stream);
  // Gives pull `id`'s next piece to `give`, once: at once when bytes, the end or a failure have
  // arrived, else when they do. A piece that is not More ends the pull. One piece is asked for at
  // a time: a second ask while one waits fails, and the first goes on.
  void next(std::uint64_t id, Give give);
  // Ends every pull, its reader with it (which stops the producer); one waiting for its piece
  // fails with `why`.
  void drop_all(const std::string& why);
  std::size_t size() const { return pulls_.size(); }

 private:
  struct Pull {
    std::shared_ptr<ByteStream::Reader> reader;
    std::optional<std::uint64_t> size;
    Give waiting;           // the ask that waits for bytes
    std::size_t given = 0;  // the piece given last, until the next ask
  };
  // Answers the waiting ask of pull `id`, when there is something to give.
  void step(std::uint64_t id);

  Post post_;
  HeldBytes& held_;
  std::map<std::uint64_t, Pull> pulls_;
  std::uint64_t next_id_ = 1;
  // Wake-ups that come after the pulls have gone find nothing.
  std::shared_ptr<AnswerPulls*> self_;
};

}  // namespace brenk::host
