#include "shell/app_update/update_downloads.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/folder_trust.h"
#include "platform/platform.h"

namespace brenk::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "app-update-";
// Where earlier builds kept their downloads, in the temporary folder.
constexpr std::string_view kEarlierPrefix = "brenk-update-";
// The area in the cache folder under the identifier, beside the web view's "webview".
constexpr std::string_view kAreaName = "updates";

// The cache above may be shared with the user's other programs; the area itself is ours alone.
std::optional<std::string> area_problem(const fs::path& area) {
  if (auto problem = make_trusted_folder(area.parent_path(), ::geteuid())) return problem;
  return make_private_folder(area, ::geteuid());
}

// Removes the folders named with `prefix` in `folder` that are this user's own. A link of that
// name is left alone, and remove_all follows none inside them.
void remove_own_folders(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (!entry.filename().string().starts_with(prefix)) continue;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    std::error_code ignored;
    fs::remove_all(entry, ignored);
  }
}

}  // namespace

std::optional<fs::path> update_downloads_folder(const std::string& identifier) {
  auto desktop = platform::current().desktop;
  auto cache = desktop ? desktop->folders().cache : std::nullopt;
  if (!cache) return std::nullopt;
  return *cache / identifier / kAreaName;
}

void remove_old_downloads(const fs::path& area, const std::vector<fs::path>& keep) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(area, ec)) || area_problem(area)) return;
  for (fs::directory_iterator it(area, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (!entry.filename().string().starts_with(kPrefix)) continue;
    if (std::find(keep.begin(), keep.end(), entry) != keep.end()) continue;
    std::error_code ignored;
    // Does not follow links: a link is removed, never what it points at.
    fs::remove_all(entry, ignored);
  }
}

void remove_temp_downloads_of_earlier_versions(const fs::path& temp) {
  // The temporary folder is shared: another user's folder of that name is not ours to remove.
  remove_own_folders(temp, kEarlierPrefix);
}

void remove_cache_downloads_of_earlier_versions(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || make_trusted_folder(folder, ::geteuid()))
    return;
  remove_own_folders(folder, kPrefix);
}

std::variant<fs::path, std::string> new_download_folder(const fs::path& area) {
  if (auto refusal = area_problem(area))
    return "cannot keep the download in the update folder: " + *refusal;
  std::string pattern = (area / (std::string(kPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return "cannot make a folder for the download: " + std::string(std::strerror(errno));
  return fs::path(pattern);
}

}  // namespace brenk::shell
