// The page's commands on the launch log.
#pragma once

#include "host/command.h"

namespace brenk::webota {

void web_log(host::CommandRequest& req);
void web_note(host::CommandRequest& req);

// "page_" followed by the first 32 ASCII letters, digits or "_" of `ev`.
std::string page_event_name(std::string_view ev);
// The first `max_chars` Unicode scalar values of valid UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t max_chars);

}  // namespace brenk::webota
