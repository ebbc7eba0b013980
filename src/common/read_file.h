// Reading a whole file at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenk {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

}  // namespace brenk
