// Runs a command's body as one job on the runtime's blocking pool and answers the page with its
// result; a job that throws or is dropped unrun still gets its one answer.
#pragma once

#include <functional>

#include "host/command.h"

namespace brenk::owner_key {

void answer_from_blocking_pool(host::Responder responder, std::function<host::Answer()> body);

}  // namespace brenk::owner_key
