/*
 * Fetches a URL's body synchronously over an asynchronous HTTP client, checking status, scheme and
 * size, and gives reason phrases for error texts. fetch_bytes starts the request and waits on a
 * condition variable while the client thread's callbacks fill a shared Exchange. When a callback
 * sets stop, the waiting thread cancels the exchange once, outside the lock. The call returns only
 * after on_done, and any error clears the body, so a caller never sees part of one.
 */
#include "webota/feed_fetch.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace brenk::webota {

// A linear search of a fixed table of HTTP reason phrases. A code not in it, e.g. 299, gets the
// placeholder text.
std::string_view reason_phrase(long status) {
  struct Reason {
    long code;
    std::string_view text;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const Reason& r : kReasons) {
    if (r.code == status) return r.text;
  }
  return "<unknown status code>";
}

Fetched fetch_bytes(http::HttpClient& client, const std::string& url, std::uint64_t max_bytes) {
  // Shared with the client thread's callbacks, which may outlive this call's wait by a moment.
  struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    Fetched out;
    bool stop = false;  // the body must not be read further: cancel the exchange
    bool done = false;
  };
  auto x = std::make_shared<Exchange>();
  // Taken from the URL as requested, so a later move from https to plain http can be caught in
  // on_head.
  const bool from_https = url.starts_with("https://");
  http::HttpRequest request;
  request.url = url;
  http::ExchangeEvents events;
  events.on_head = [x, url, from_https](const http::ResponseHead& head) {
    std::lock_guard lock(x->mutex);
    if (from_https && head.url.starts_with("http://")) {
      x->out.error = "redirect to plain http refused for " + url;
    } else if (head.status < 200 || head.status > 299) {
      x->out.error = "HTTP " + std::to_string(head.status) + " " +
                     std::string(reason_phrase(head.status)) + " for " + url;
    } else {
      // A 2xx from an allowed URL sets nothing, and the body keeps coming.
      return;
    }
    x->stop = true;
    x->changed.notify_all();
  };
  events.on_data = [x, max_bytes](std::span<const std::uint8_t> piece) {
    std::lock_guard lock(x->mutex);
    if (x->stop) return false;
    // Written as a subtraction so the sum cannot overflow. The body never exceeds max_bytes, so it
    // cannot underflow either. E.g. max 100 with 90 held: a 20-byte piece gives 20 > 10, too
    // large.
    if (piece.size() > max_bytes - x->out.body.size()) {
      x->out.too_large = true;
      x->out.error = "the response is larger than " + std::to_string(max_bytes) + " bytes";
      x->stop = true;
      x->changed.notify_all();
      return false;
    }
    x->out.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  };
  events.on_done = [x](std::optional<std::string> error) {
    std::lock_guard lock(x->mutex);
    // The first error wins. A status or size error set earlier is not replaced by whatever the
    // client reports after the cancel.
    if (!x->out.error && error) x->out.error = std::move(error);
    x->done = true;
    x->changed.notify_all();
  };
  // An id of 0 gives nothing to cancel; the loop then only waits for on_done.
  http::HttpClient::Id id = client.start(std::move(request), std::move(events));
  std::unique_lock lock(x->mutex);
  bool cancelled = false;
  while (!x->done) {
    // cancel is called without the mutex, since the handlers take it. The cancelled flag makes it
    // happen once.
    if (x->stop && !cancelled && id != 0) {
      cancelled = true;
      lock.unlock();
      client.cancel(id);
      lock.lock();
      // After relocking, done is checked again before any wait, so an on_done that came during the
      // cancel is not missed.
      continue;
    }
    // wait releases the lock; a spurious wakeup just loops again.
    x->changed.wait(lock);
  }
  Fetched out = std::move(x->out);
  if (out.error) out.body.clear();
  return out;
}

}  // namespace brenk::webota
