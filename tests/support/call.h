// Calls a command of the dispatcher as the host would, and waits for its one answer.
#pragma once

#include <string>
#include <variant>

#include "host/command.h"

namespace brenk::test {

// `takes_streams`: as a channel that can deliver an answer while its bytes still arrive.
host::Answer call(const std::string& name, std::variant<host::Json, host::Bytes> body,
                  host::Headers headers = {}, bool takes_streams = false);

}  // namespace brenk::test
