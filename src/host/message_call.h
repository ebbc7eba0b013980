// A page call as the message channel carries it (through the script-message handler, or as a
// message of the web-process extension), and the reply that goes back.
// Call: the invoke key, a line break, then the call head as compact JSON {"name", "headers",
// "args", "ticket", "id", "keepalive"} ("id": the page's id of the call, see host/call_ledger.h;
// "keepalive": true for a call that outlives its page, see HostCore::handle_call); for a raw
// payload the text goes on after another line break with the bytes in Base64 (neither the key
// nor JSON text from the page holds a bare line break). The text is read whole, with its length,
// on every way in. The relay (or the bridge, when the extension carries the call) writes the key
// line and passes the page's text behind it untouched, so the key is read only from the first
// line and nothing the page writes can stand in for it. Reply: one letter, then "j" the JSON
// answer, "e" the error's JSON value, "b" Base64 of the answered bytes, "t" a ticket with
// which the page fetches the answered bytes once, through the web-process extension or over the
// scheme (only for calls whose head asks with "ticket": true: bytes from a size on, and bytes
// still arriving). A reply holds no NUL (JSON text escapes it), so it may travel as a C string.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "host/answer_tickets.h"
#include "host/command.h"

namespace brenk::host {

struct MessageCall {
  std::string key;
  std::string name;
  Headers headers;
  std::variant<Json, Bytes> body;
  // The page can fetch a large answer by ticket.
  bool ticket = false;
  // The page's id of the call; empty when the head names none.
  std::string id;
  // The call is carried to its end when its page goes.
  bool keepalive = false;
};

// The call, or why the text is not one. The text is read whole: one holding a NUL is refused, as
// is a member given twice in any object of the head (which copy counts must not be left to the
// reader).
std::variant<MessageCall, std::string> parse_message_call(std::string_view text);

// The arguments of a call given as JSON text (the body of a call over the scheme), or why the text
// is not such: read like the arguments in a message call's head, so that every way in takes the
// same texts.
std::variant<Json, std::string> parse_call_arguments(std::string_view text);

// The body of a call over the scheme, by its content type: raw bytes for
// "application/octet-stream", else the JSON arguments (parse_call_arguments; no body: an empty
// object). Or why the body is not one.
std::variant<std::variant<Json, Bytes>, std::string> scheme_call_body(std::string_view content_type,
                                                                      Bytes&& body);

// The request header that carries the page's id of a call over the scheme.
inline constexpr std::string_view kCallIdHeader = "x-brenk-call-id";

// With `tickets`, bytes from `ticket_from` on are held there and the reply names their ticket.
std::string message_reply(Answer&& answer, AnswerTickets* tickets = nullptr,
                          std::size_t ticket_from = kTicketAnswerBytes);

}  // namespace brenk::host
