// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace brenk {

// Writes every byte, retrying after interruptions; 0 when done, else the errno of the failure.
int write_all(int fd, std::string_view data);

}  // namespace brenk
