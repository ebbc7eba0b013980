// A socket descriptor that closes itself, and the loopback listener of a sign-in.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace brenk::signin {

using Socket = UniqueFd;

// The system's text for the current errno.
std::string system_error_text();

struct Listener {
  Socket socket;      // listening, or empty on failure
  int port = 0;       // the port the system chose
  std::string error;  // the system's text when binding, listening or reading the port failed
};

// A TCP listener on 127.0.0.1 with a port of the system's choice, already listening so that a
// connection made at once waits in the queue.
Listener listen_on_loopback();

}  // namespace brenk::signin
