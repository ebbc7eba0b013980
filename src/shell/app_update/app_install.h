// Putting a verified program file in place of the installed one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenk::shell {

// Why `program` must be updated through the system's package manager (a package owns it, it
// lies in the system's own folders, or the package's mark "share/brenk-desktop/package-managed"
// lies in the folder above its own), or none when the user may replace it.
std::optional<std::string> package_manager_refusal(const std::filesystem::path& program);

// Replaces `program` by a copy of `staged` with the old file's permissions: the copy is written
// beside it, flushed to disk and renamed over it, so `program` is always one whole file. Why
// not, or none. `staged` is read without following a link.
std::optional<std::string> replace_program(const std::filesystem::path& staged,
                                           const std::filesystem::path& program);

}  // namespace brenk::shell
