/*
 * Turns page-call text into a MessageCall and an Answer back into reply text. parse_message_call
 * splits off the key line, reads the next line as the strict JSON head, and decodes any further
 * text as a Base64 payload. Scheme bodies go through scheme_call_body and parse_call_arguments
 * with the same strict parser and argument depth, so both ways in accept the same texts.
 * message_reply picks a one-letter reply form per answer kind, and hands bytes or streams to
 * tickets when given some.
 */
#include "host/message_call.h"

#include "common/base64.h"
#include "common/json_text.h"
#include "common/strict_json.h"
#include "host/host_core.h"

namespace brenk::host {

namespace {

// Every object of a call is checked: a member given twice is refused.
bool every_object(const std::vector<std::string>&) { return true; }

}  // namespace

std::variant<Json, std::string> parse_call_arguments(std::string_view text) {
  return parse_json_strict(text, every_object, kMaxArgumentDepth);
}

std::variant<std::variant<Json, Bytes>, std::string> scheme_call_body(std::string_view content_type,
                                                                      Bytes&& body) {
  using Body = std::variant<Json, Bytes>;
  // A prefix match, so a type with parameters such as "application/octet-stream; x=1" is also
  // taken as raw bytes.
  if (content_type.starts_with("application/octet-stream")) return Body(std::move(body));
  // An empty body means no arguments, so it becomes an empty object instead of a parse error.
  if (body.empty()) return Body(Json::object());
  auto parsed = parse_call_arguments(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (auto* why = std::get_if<std::string>(&parsed)) return std::move(*why);
  return Body(std::move(std::get<Json>(parsed)));
}

std::variant<MessageCall, std::string> parse_message_call(std::string_view text) {
  // Read whole: a NUL would end the text for any reader that takes C strings.
  if (text.find('\0') != std::string_view::npos) return std::string("the call holds a NUL");
  auto key_end = text.find('\n');
  if (key_end == std::string_view::npos) return std::string("no key line");
  MessageCall call;
  call.key = text.substr(0, key_end);
  std::string_view head = text.substr(key_end + 1), raw;
  bool has_raw = false;
  // Only the second line break splits: "k\n{\"name\":\"f\"}\nAAEC" gives key "k", that head, and
  // raw "AAEC"; without it, all the rest is head.
  if (auto at = head.find('\n'); at != std::string_view::npos) {
    raw = head.substr(at + 1);
    head = head.substr(0, at);
    has_raw = true;
  }
  // The arguments sit one level down; they may nest as deep as the core takes.
  auto parsed = parse_json_strict(head, every_object, kMaxArgumentDepth + 1);
  if (auto* why = std::get_if<std::string>(&parsed)) return *why;
  Json& msg = std::get<Json>(parsed);
  if (!msg.is_object()) return std::string("the call is not a JSON object");
  auto name = msg.find("name");
  if (name == msg.end() || !name->is_string()) return std::string("the call has no name");
  call.name = std::move(name->get_ref<std::string&>());
  if (auto h = msg.find("headers"); h != msg.end() && h->is_object()) {
    for (auto& [n, v] : h->items()) {
      // Header values that are not strings are dropped without an error.
      if (v.is_string()) call.headers.add(n, v.get<std::string>());
    }
  }
  // Only JSON true sets these; "true" as text or 1 leaves them false.
  if (auto t = msg.find("ticket"); t != msg.end()) call.ticket = *t == true;
  if (auto k = msg.find("keepalive"); k != msg.end()) call.keepalive = *k == true;
  if (auto id = msg.find("id"); id != msg.end()) {
    if (!id->is_string()) return std::string("the call id is not text");
    call.id = std::move(id->get_ref<std::string&>());
  }
  // A raw payload wins over "args"; any "args" member is then ignored.
  if (has_raw) {
    auto bytes = base64::decode(raw);
    if (!bytes) return std::string("the payload is not Base64");
    call.body = Bytes(bytes->begin(), bytes->end());
  } else if (auto args = msg.find("args"); args != msg.end()) {
    call.body = std::move(*args);
  } else {
    call.body = Json::object();
  }
  return call;
}

std::string message_reply(Answer&& answer, AnswerTickets* tickets, std::size_t ticket_from) {
  if (auto* bytes = std::get_if<Bytes>(&answer)) {
    if (tickets && bytes->size() >= ticket_from) {
      // When hold gives no ticket, the bytes fall through to Base64.
      if (auto ticket = tickets->hold(*bytes)) return "t" + *ticket;
    }
    return "b" + base64::encode({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  }
  if (auto* json = std::get_if<Json>(&answer)) return "j" + json_text(*json);
  if (auto* ordered = std::get_if<OrderedJson>(&answer)) return "j" + json_text(*ordered);
  if (auto* stream = std::get_if<StreamedBytes>(&answer)) {
    if (tickets) return "t" + tickets->hold(std::move(*stream));
    // Only responders that take streams are given one.
    return "e" + json_text(Json("the answer could not be delivered"));
  }
  return "e" + json_text(std::get<ErrorAnswer>(answer).value);
}

}  // namespace brenk::host
