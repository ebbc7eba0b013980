// A page call as the message channel carries it (through the script-message handler, or as a
// message of the web-process extension), and the reply that goes back.
// Call: the invoke key, a line break, then the call head as compact JSON {"name", "headers",
// "args", "ticket"}; for a raw payload the text goes on after another line break with the bytes in
// Base64 (neither the key nor JSON text from the page holds a bare line break). The relay (or the
// bridge, when the extension carries the call) writes the key line and passes the page's text
// behind it untouched, so the key is read only from the first line and nothing the page writes
// can stand in for it. Reply: one letter, then "j" the
// JSON answer, "e" the error's JSON value, "b" Base64 of the answered bytes, "t" a ticket with
// which the page fetches the answered bytes once, through the web-process extension or over the
// scheme (only for calls whose head asks with "ticket": true: bytes from a size on, and bytes
// still arriving).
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
};

// The call, or why the text is not one. A member given twice in any object of the head is
// refused: which copy counts must not be left to the reader.
std::variant<MessageCall, std::string> parse_message_call(std::string_view text);

// With `tickets`, bytes from `ticket_from` on are held there and the reply names their ticket.
std::string message_reply(Answer&& answer, AnswerTickets* tickets = nullptr,
                          std::size_t ticket_from = kTicketAnswerBytes);

}  // namespace brenk::host
