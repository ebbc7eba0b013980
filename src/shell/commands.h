// Bodies of the shell's own commands, each answering through the request's responder.
#pragma once

#include "host/command.h"

namespace brenk::shell {

void net_fetch(host::CommandRequest& req);
void save_file(host::CommandRequest& req);
void print_page(host::CommandRequest& req);

// Web bundle updates (apply and ready) and Google sign-in.
void web_ready(host::CommandRequest& req);
void web_apply(host::CommandRequest& req);
void google_desktop_ready(host::CommandRequest& req);
void google_desktop_sign_in(host::CommandRequest& req);

}  // namespace brenk::shell
