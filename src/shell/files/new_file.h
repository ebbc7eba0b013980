// Writing a document as a new file beside others, never replacing one.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "host/command.h"

namespace brenk::shell {

// The system's text for an error code: "No such file or directory (os error 2)".
std::string os_error_text(int code);

// Writes `bytes` to folder/<stem><extension_part>, or to folder/<stem> (n)<extension_part> for
// n = 2, 3, ... while the name is taken. The file is created exclusively, so a name that
// appears between the check and the write is skipped too. Answers the new file's path, or the
// error text; a partly written file is removed again.
std::variant<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& folder,
                                                                const std::string& stem,
                                                                const std::string& extension_part,
                                                                const host::Bytes& bytes);

// Creates the previews folder (private to this user) when missing. Answers an error text when
// the folder exists but is not this user's own folder, since others could then read or plant
// files in it; other failures show when the file is written.
std::string prepare_private_folder(const std::filesystem::path& folder);

}  // namespace brenk::shell
