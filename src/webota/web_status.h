// The `web_status` command: the served bundle, the waiting one, the trial and the bad list.
#pragma once

#include "host/command.h"
#include "webota/updater_global.h"

namespace brenk::webota {

// Keys in the order "running", "shell", "waiting", "on_trial", "current", "bad", "gen",
// "last_bad_reason"; the defaults when there is no record.
host::OrderedJson web_status_answer(const UpdaterGlobal* record);

void web_status(host::CommandRequest& req);

}  // namespace brenk::webota
