// Bodies of the shell's own commands, each answering through the request's responder.
#pragma once

#include "host/command.h"

namespace brenk::shell {

void net_fetch(host::CommandRequest& req);
void save_file(host::CommandRequest& req);
void print_page(host::CommandRequest& req);

// Web bundle updates, owner check and key, Google sign-in.
void web_ready(host::CommandRequest& req);
void web_apply(host::CommandRequest& req);
void web_status(host::CommandRequest& req);
void web_update_check(host::CommandRequest& req);
void verify_owner(host::CommandRequest& req);
void can_verify_owner(host::CommandRequest& req);
void sa_key_create(host::CommandRequest& req);
void sa_key_sign(host::CommandRequest& req);
void sa_key_status(host::CommandRequest& req);
void sa_key_delete(host::CommandRequest& req);
void google_desktop_ready(host::CommandRequest& req);
void google_desktop_sign_in(host::CommandRequest& req);

}  // namespace brenk::shell
