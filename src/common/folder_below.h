// Walking a relative path below a folder without following links that someone may have planted.
#pragma once

#include <string_view>

namespace brenk {

// Opens the folder at `relative` below the open folder `base_fd`, one piece at a time and
// following no link; empty and "." pieces are skipped, a ".." is refused. With `create`,
// missing folders are made (0777 before the process mask). The new descriptor, or -errno.
int open_folder_below(int base_fd, std::string_view relative, bool create);

// Splits "a/b/name" into its folder part "a/b" and its last piece "name".
struct FolderAndName {
  std::string_view folder;
  std::string_view name;
};
FolderAndName split_last_piece(std::string_view relative);

}  // namespace brenk
