/*
 * Wraps a command body in a job that answers its responder exactly once: with the body's result,
 * with an error text when the body throws, or from the destructor when the pool drops the job
 * without running it.
 */
#include "owner_key/blocking_answer.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "common/runtime.h"

namespace brenk::owner_key {

namespace {

struct Job {
  Job(host::Responder r, std::function<host::Answer()> b)
      : responder(std::move(r)), body(std::move(b)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  host::Responder responder;
  std::function<host::Answer()> body;
  bool ran = false;

  // A job the pool let go of without running it (the runtime shutting down).
  ~Job() {
    if (!ran) responder.respond(host::error_answer("blocking job was cancelled"));
  }

  void run() {
    // Set before the body runs, so the destructor never answers a job that already answered, even
    // when the body threw.
    ran = true;
    try {
      responder.respond(body());
    } catch (const std::exception& e) {
      responder.respond(host::error_answer(std::string("blocking job failed: ") + e.what()));
    } catch (...) {
      responder.respond(host::error_answer("blocking job failed"));
    }
  }
};

}  // namespace

void answer_from_blocking_pool(host::Responder responder, std::function<host::Answer()> body) {
  // Shared so that the Job dies with the last copy of the pool's lambda; ~Job then answers only if
  // run never happened.
  auto job = std::make_shared<Job>(std::move(responder), std::move(body));
  Runtime::get().spawn_blocking([job] { job->run(); });
}

}  // namespace brenk::owner_key
