/*
 * Works out the web-bundle folder under the user's data home and checks who owns it before it is
 * used. `checked_root` first makes a temporary home private to `uid`, then has
 * `make_trusted_folder` vet the root, and returns the first problem text in place of the path. The
 * two `checked_web_bundle_root` overloads differ only in where the home, the data folder and the
 * user come from. `usable_web_bundle_root` reduces the result to an optional and reports a refusal
 * on standard error.
 */
#include "config/web_root.h"

#include <unistd.h>

#include <cstdio>

#include "common/folder_trust.h"

namespace brenk::config {

namespace {

std::variant<std::filesystem::path, std::string> checked_root(const platform::HomeFolder& home,
                                                              const std::filesystem::path& root,
                                                              uid_t uid) {
  // The home is checked before the root, so a refused temporary home stops the check before the
  // root is made or looked at.
  if (home.temporary) {
    if (auto problem = make_private_folder(home.path, uid)) return *problem;
  }
  if (auto problem = make_trusted_folder(root, uid)) return *problem;
  return root;
}

}  // namespace

std::filesystem::path web_bundle_root(const std::string& identifier,
                                      const std::filesystem::path& home,
                                      const std::optional<std::string>& xdg_data_home) {
  return platform::data_home(xdg_data_home, home) / identifier / "web";
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier, const platform::HomeFolder& home,
    const std::optional<std::string>& xdg_data_home, uid_t uid) {
  return checked_root(home, web_bundle_root(identifier, home.path, xdg_data_home), uid);
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier) {
  auto own = platform::program_folders(identifier);
  // Here the root sits under the program's own data folder, not under a data home worked out from
  // the environment.
  return checked_root(own.home, own.data / identifier / "web", ::getuid());
}

std::optional<std::filesystem::path> usable_web_bundle_root(const std::string& identifier) {
  auto found = checked_web_bundle_root(identifier);
  if (auto* root = std::get_if<std::filesystem::path>(&found)) return *root;
  std::fprintf(stderr, "not using the web-bundle folder: %s; serving the built-in files\n",
               std::get<std::string>(found).c_str());
  return std::nullopt;
}

}  // namespace brenk::config
