// The page's commands for the device-owner check and the owner key, each answering once through
// the request's responder. Every keychain call, bus query and prompt runs on the blocking pool:
// a silent keychain or bus must never hold the main thread.
#pragma once

#include "host/command.h"

namespace brenk::owner_key {

void verify_owner(host::CommandRequest& req);
void can_verify_owner(host::CommandRequest& req);
void sa_key_create(host::CommandRequest& req);
void sa_key_sign(host::CommandRequest& req);
void sa_key_status(host::CommandRequest& req);
void sa_key_delete(host::CommandRequest& req);

}  // namespace brenk::owner_key
