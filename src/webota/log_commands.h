// The page's commands on the launch log.
#pragma once

#include "host/command.h"

namespace brenk::webota {

void web_log(host::CommandRequest& req);
void web_note(host::CommandRequest& req);

// "page_" followed by the first 32 ASCII letters, digits or "_" of `ev`.
std::string page_event_name(std::string_view ev);

}  // namespace brenk::webota
