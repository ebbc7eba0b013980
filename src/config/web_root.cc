#include "config/web_root.h"

#include <unistd.h>

#include <cstdio>

#include "common/env.h"
#include "common/folder_trust.h"
#include "platform/xdg_user_dirs.h"

namespace brenk::config {

std::filesystem::path web_bundle_root(const std::string& identifier,
                                      const std::filesystem::path& home,
                                      const std::optional<std::string>& xdg_data_home) {
  return *platform::xdg_base_dir(xdg_data_home, home, ".local/share") / identifier / "web";
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier, const platform::HomeFolder& home,
    const std::optional<std::string>& xdg_data_home, uid_t uid) {
  if (home.temporary) {
    if (auto problem = make_private_folder(home.path, uid)) return *problem;
  }
  auto root = web_bundle_root(identifier, home.path, xdg_data_home);
  if (auto problem = make_trusted_folder(root, uid)) return *problem;
  return root;
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier) {
  return checked_web_bundle_root(identifier, platform::program_home(identifier),
                                 env::value("XDG_DATA_HOME"), ::getuid());
}

std::optional<std::filesystem::path> usable_web_bundle_root(const std::string& identifier) {
  auto found = checked_web_bundle_root(identifier);
  if (auto* root = std::get_if<std::filesystem::path>(&found)) return *root;
  std::fprintf(stderr, "not using the web-bundle folder: %s; serving the built-in files\n",
               std::get<std::string>(found).c_str());
  return std::nullopt;
}

}  // namespace brenk::config
