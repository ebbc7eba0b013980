// A folder that only this user may change, for files the program finds again in a later run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenk {

// Makes the folder (and its missing parents) with mode 0700 when absent. Refused, with the
// reason, when it is a link or not a folder, belongs to another user or others may write in it;
// none when it is the user's own.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brenk
