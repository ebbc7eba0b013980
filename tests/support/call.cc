/*
 * Builds a command request aimed at the shared test application, hands it to the shell dispatcher,
 * and blocks until the responder fulfils a promise with the answer. The responder's callback is
 * the only path by which the answer reaches the caller.
 */
#include "support/call.h"

#include <chrono>
#include <future>
#include <stdexcept>

#include "shell/dispatcher.h"
#include "support/config_app.h"

namespace brenk::test {

host::Answer call(const std::string& name, std::variant<host::Json, host::Bytes> body,
                  host::Headers headers, bool takes_streams) {
  // A std::promise cannot be copied, so holding it by shared pointer gives the callback a copyable
  // handle that still fulfils this one promise.
  auto promise = std::make_shared<std::promise<host::Answer>>();
  auto future = promise->get_future();
  host::CommandRequest req;
  req.name = name;
  req.body = std::move(body);
  req.headers = std::move(headers);
  req.app = &test_app();
  req.responder = host::Responder([promise](host::Answer a) { promise->set_value(std::move(a)); },
                                  takes_streams);
  // When no handler has this name the dispatcher returns false, and the error answer comes back at
  // once without waiting.
  if (!shell::invoke_handler(std::move(req)))
    return host::error_answer("Command " + name + " not found");
  // The wait is capped at 60 seconds, so a command that never answers fails the test instead of
  // hanging it.
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    throw std::runtime_error("no answer from " + name);
  }
  return future.get();
}

}  // namespace brenk::test
