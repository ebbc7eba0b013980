// Whether a folder is the user's own: nobody else may swap, plant or rewrite what lies in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace brenk {

// Walks the folder's path from "/" down, following links and creating missing folders (0777
// before the process mask) only below folders already found safe. Every folder and link on the
// way must belong to root or `uid`; none may be writable by other users, except an ancestor
// that is root's and sticky (such as /tmp). A group-writable folder counts as the user's only
// when its group is the user's private group. Why the folder is refused, or none.
std::optional<std::string> make_trusted_folder(const std::filesystem::path& folder, uid_t uid);

// A folder only `uid` may enter: created with mode 0700 when missing, else accepted only when
// it is a folder (not a link) of `uid` with mode 0700. Why it is refused, or none.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder, uid_t uid);

// The home folder of the account `uid` in the password database; none when it has no entry or
// no absolute home.
std::optional<std::string> account_home(uid_t uid);

}  // namespace brenk
