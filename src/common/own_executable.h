// The running program's own file.
#pragma once

#include <filesystem>

namespace brenk {

// Read once, on the first call: once an update has replaced the file, the kernel's link names
// the old, removed one. Empty when it cannot be read.
const std::filesystem::path& own_executable();

}  // namespace brenk
