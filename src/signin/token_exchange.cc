#include "signin/token_exchange.h"

#include <exception>
#include <memory>
#include <mutex>

#include "http/http_client.h"

namespace brenk::signin {

namespace {

struct Exchange {
  std::unique_ptr<http::HttpClient> client;
  TokenReply reply;
  bool too_large = false;
  std::mutex starting;  // held while `start` runs, which may already have called `on_done`
};

}  // namespace

void post_token_request(std::string url, std::string form_body, std::string ca_file,
                        RunTask run_task, std::function<void(TokenPostResult)> done) {
  http::ClientSettings settings;
  settings.ca_file = std::move(ca_file);
  auto exchange = std::make_shared<Exchange>();
  exchange->client = std::make_unique<http::HttpClient>(settings);

  http::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body.assign(form_body.begin(), form_body.end());
  // A 307 or 308 would carry the client secret to wherever it points.
  request.check_redirect = [](const std::string& to) -> std::optional<std::string> {
    return "the token endpoint redirected to " + to + "; not followed";
  };

  http::ExchangeEvents events;
  events.on_head = [exchange](const http::ResponseHead& head) {
    exchange->reply.status = head.status;
    for (const auto& [name, value] : head.headers) {
      if (name == "content-type") {
        exchange->reply.content_type = value;
        break;
      }
    }
  };
  events.on_data = [exchange](std::span<const std::uint8_t> piece) {
    if (exchange->reply.body.size() + piece.size() > kTokenReplyLimit) {
      exchange->too_large = true;  // the rest is dropped as it comes
    } else if (!exchange->too_large) {
      exchange->reply.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    return true;
  };
  // Runs on the client's own thread (or at once when the request is refused), so the client is
  // ended from a task instead.
  events.on_done = [exchange, run_task, done](std::optional<std::string> error) {
    run_task([exchange, done, error] {
      {
        std::lock_guard lock(exchange->starting);
        exchange->client.reset();
      }
      TokenPostResult result;
      if (error) {
        result.error = *error;
      } else if (exchange->too_large) {
        result.error =
            "the token reply is larger than " + std::to_string(kTokenReplyLimit) + " bytes";
      } else {
        result.reply = std::move(exchange->reply);
      }
      done(std::move(result));
    });
  };
  std::lock_guard lock(exchange->starting);
  exchange->client->start(std::move(request), std::move(events));
}

}  // namespace brenk::signin
