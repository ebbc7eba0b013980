// The command dispatcher: the seventeen own commands of the shell, where each body runs, and
// exactly one answer per call.
#pragma once

#include <span>
#include <string_view>

#include "host/command.h"

namespace brenk::shell {

enum class Runs { Inline, Task };

using CommandBody = void (*)(host::CommandRequest&);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// The command table, complete.
std::span<const CommandEntry> command_table();

// Runs a body as a task on the runtime's workers; a body that throws answers with its failure.
void run_task(host::CommandRequest&& req, CommandBody body);

// Called by the host on the main thread. False (request untouched) for a name not in the table.
bool invoke_handler(host::CommandRequest&& req);

}  // namespace brenk::shell
