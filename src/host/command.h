// What the host hands to a command handler for one page call, and the one-shot channel back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "config/origin.h"
#include "host/byte_stream.h"
#include "host/window_info.h"

namespace brenk::host {

using brenk::Bytes;
using Json = nlohmann::json;
// For answers whose key order is part of their form; plain Json writes keys sorted.
using OrderedJson = nlohmann::ordered_json;

// Request headers: names compare without regard to letter case, a name may repeat.
class Headers {
 public:
  void add(std::string name, std::string value);
  // First value of the name, as raw bytes, or none.
  std::optional<std::string_view> first(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& all() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// An error answer: the page's call fails with this JSON value (always a string for our commands).
struct ErrorAnswer {
  Json value;
};

// Exactly one of: a JSON value, raw bytes (an ArrayBuffer on the page), an error, a JSON value
// whose object keys keep the order they were added in, or raw bytes still arriving (only for a
// responder that takes streams).
using Answer = std::variant<Json, Bytes, ErrorAnswer, OrderedJson, StreamedBytes>;

inline Answer error_answer(std::string text) { return ErrorAnswer{Json(std::move(text))}; }

// A JSON list of byte values (0-255) as bytes, the form bytes take on the script-message path;
// none for anything else.
std::optional<Bytes> bytes_from_json(const Json& list);

// One-shot channel back to the page's pending call. Copies share one slot; the first
// `respond` wins and later ones are dropped. Safe to use from any thread.
class Responder {
  struct Slot;

 public:
  using Sink = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Sink sink, bool takes_streams = false);

  // Returns false when the call was already answered.
  bool respond(Answer answer) const;
  bool answered() const;
  // Whether the channel can deliver a StreamedBytes answer as its bytes arrive.
  bool takes_streams() const { return slot_ && slot_->takes_streams; }

  // Runs `hook` once when the call is cancelled before its answer (at once when it already
  // was): the page that made it has gone, and the body should stop its work. The body still
  // answers; nobody hears it. One hook per call; the answer lets go of it.
  void on_cancel(std::function<void()> hook) const;

  // The host's hold on a call, which does not keep the call alive.
  class Watch {
   public:
    // Cancels the call when it has not been answered yet. Any thread.
    void cancel() const;
    // Answered, or nothing holds the call any more.
    bool done() const;

   private:
    friend class Responder;
    std::weak_ptr<Slot> slot_;
  };
  Watch watch() const;

 private:
  struct Slot {
    Sink sink;
    bool takes_streams = false;
    std::atomic<bool> used{false};
    std::mutex mutex;  // guards the two below
    bool cancelled = false;
    std::function<void()> on_cancel;
  };
  std::shared_ptr<Slot> slot_;
};

// Runs a command body. A body that throws answers its call with the failure's text instead
// (when it has not answered yet), so every call gets its one answer on any thread.
void answer_failures(const Responder& responder, const std::function<void()>& body);

// The calling web view, as far as command bodies need it. Implemented by each host backend;
// every method other than the label and url getters must be called on the main thread.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string label() const = 0;         // the web view's label
  virtual std::string window_label() const = 0;  // the label of its window ("main")
  virtual std::optional<std::string> url() const = 0;
  virtual void reload() = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void print() = 0;  // the system's print dialog for the page, attached to the window
  virtual bool set_zoom(double level) = 0;
  // Where the web view sits in its window and how large it is; none when unknown.
  virtual std::optional<std::pair<PhysicalPoint, PhysicalSize>> bounds() const {
    return std::nullopt;
  }
  // Opens or closes the developer tools; false when this build has none.
  virtual bool toggle_devtools() { return false; }
};

using config::Origin;

class App;

struct CommandRequest {
  std::string name;
  std::variant<Json, Bytes> body = Json::object();
  Headers headers;
  std::shared_ptr<WebView> webview;  // may be empty in tests
  Origin origin = Origin::Local;
  Responder responder;
  // The application the call reached, set by the host; bodies read the configuration from it.
  App* app = nullptr;

  bool raw() const { return std::holds_alternative<Bytes>(body); }
};

}  // namespace brenk::host
