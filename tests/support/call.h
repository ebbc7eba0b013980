// Calls a command of the dispatcher as the host would, and waits for its one answer.
#pragma once

#include <string>
#include <variant>

#include "host/command.h"

namespace brenk::test {

host::Answer call(const std::string& name, std::variant<host::Json, host::Bytes> body,
                  host::Headers headers = {});

}  // namespace brenk::test
