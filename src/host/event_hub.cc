/*
 * Keeps the page's event listeners in one flat vector and turns an emitted event into delivery
 * scripts. listen hands out rising ids from next_id_, starting at 1. unlisten removes a listener
 * only when both event and id match, and forget_webview drops all of a web view's listeners.
 * deliveries groups the matching listeners by web view into one script each.
 */
#include "host/event_hub.h"

#include <algorithm>
#include <map>

namespace brenk::host {

// An empty name is refused; otherwise every character must be in the set, so "app:ready" passes
// and "a b" fails.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::uint64_t EventHub::listen(std::string event, std::string webview, std::int64_t handler) {
  std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(webview), handler});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  // An unknown id, or a known id under another event, changes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::forget_webview(std::string_view webview) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

std::vector<EventHub::Delivery> EventHub::deliveries(
    std::string_view event, const Json& payload, const std::optional<std::string>& target) const {
  // Ordered by web view label, so the scripts come out in label order.
  std::map<std::string, Json> handlers;  // web view -> handler ids
  for (const auto& l : listeners_) {
    if (l.event != event || (target && l.webview != *target)) continue;
    auto& ids = handlers[l.webview];
    // A new map entry starts as null Json and becomes an array before its first push.
    if (ids.is_null()) ids = Json::array();
    ids.push_back({{"id", l.id}, {"handler", l.handler}});
  }
  std::vector<Delivery> out;
  // ASCII-only JSON is also valid script text.
  const std::string name =
      Json(std::string(event)).dump(-1, ' ', true, Json::error_handler_t::replace);
  // Non-ASCII is escaped, and invalid UTF-8 is replaced rather than thrown on.
  const std::string data = payload.dump(-1, ' ', true, Json::error_handler_t::replace);
  for (auto& [webview, ids] : handlers) {
    // The guard skips the call on a page without the bridge object.
    out.push_back({webview, "window.__BRENK_IPC__&&window.__BRENK_IPC__.deliver(" + name + "," +
                                data + "," + ids.dump() + ");"});
  }
  return out;
}

std::size_t EventHub::listener_count(std::string_view event) const {
  return std::count_if(listeners_.begin(), listeners_.end(),
                       [&](const Listener& l) { return l.event == event; });
}

}  // namespace brenk::host
