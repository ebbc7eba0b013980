// Reading a whole file at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brenk {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

enum class Links { Refuse, Follow };

// The bytes of a regular file of at most `max_bytes`; none for anything but a regular file (a
// symbolic link too, unless followed), a larger file, or a failed read.
std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                             std::size_t max_bytes, Links links = Links::Refuse);

}  // namespace brenk
