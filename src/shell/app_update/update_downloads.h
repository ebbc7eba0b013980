// Where downloaded program updates wait to be installed: each in a private folder of its own,
// "app-update-XXXXXX", in one folder that every run finds again, so that a run removes what
// earlier ones left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brenk::shell {

// "updates" in the user's cache folder under the identifier; none when no home is known. The web
// view keeps its cache beside it and makes the identifier folder open for all to read: the
// downloads' own folder is one it never makes nor widens.
std::optional<std::filesystem::path> update_downloads_folder(const std::string& identifier);

// Removes every download in `area` but those in `keep`. Leaves a folder that is not the user's
// own alone; failures are ignored.
void remove_old_downloads(const std::filesystem::path& area,
                          const std::vector<std::filesystem::path>& keep);

// Removes the "brenk-update-*" folders that earlier versions left in the temporary folder `temp`:
// only this user's own, never following a link.
void remove_temp_downloads_of_earlier_versions(const std::filesystem::path& temp);

// Removes the "app-update-*" folders that earlier versions left directly in `folder`, the download
// area's parent, when the user can trust it: only this user's own, never following a link.
void remove_cache_downloads_of_earlier_versions(const std::filesystem::path& folder);

// A new empty folder for one download in `area`, which is made first (mode 0700) when absent,
// or why not.
std::variant<std::filesystem::path, std::string> new_download_folder(
    const std::filesystem::path& area);

}  // namespace brenk::shell
