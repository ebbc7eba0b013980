// The page's event listeners, by web view, and the scripts that deliver an event to them.
// Main thread only: listeners come and go through page calls, deliveries run on the event loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command.h"

namespace brenk::host {

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

class EventHub {
 public:
  // Registers the page callback `handler` of the web view; answers the listener id.
  std::uint64_t listen(std::string event, std::string webview, std::int64_t handler);
  // Removes the listener, when it exists.
  void unlisten(std::string_view event, std::uint64_t id);
  // The page in this web view went away (navigation, reload, crash): its callbacks are gone.
  void forget_webview(std::string_view webview);

  struct Delivery {
    std::string webview;
    std::string script;
  };
  // One script per web view that has listeners of the event; with a target, only that web view.
  std::vector<Delivery> deliveries(std::string_view event, const Json& payload,
                                   const std::optional<std::string>& target = std::nullopt) const;

  std::size_t listener_count(std::string_view event) const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string webview;
    std::int64_t handler;
  };
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace brenk::host
