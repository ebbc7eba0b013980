// Reading a whole file at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenk {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

enum class Links { Refuse, Follow };

// The bytes of a regular file of at most `max_bytes`; none for anything but a regular file (a
// symbolic link too, unless followed), a larger file, or a failed read.
std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                             std::size_t max_bytes, Links links = Links::Refuse);

// As read_regular_file for the file at `relative` below `folder`, following no link on the way:
// neither `folder` itself nor any piece of `relative` may be one.
std::optional<std::string> read_regular_file_below(const std::filesystem::path& folder,
                                                   std::string_view relative,
                                                   std::size_t max_bytes);

}  // namespace brenk
