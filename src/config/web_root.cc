#include "config/web_root.h"

#include <unistd.h>

#include <cstdio>

#include "common/env.h"
#include "common/folder_trust.h"
#include "common/utf8.h"
#include "platform/xdg_user_dirs.h"

namespace brenk::config {

namespace {

#ifdef __APPLE__
constexpr FolderRule kRule = FolderRule::MacOS;
#else
constexpr FolderRule kRule = FolderRule::Linux;
#endif

std::optional<std::string> xdg_data_home() {
  return kRule == FolderRule::Linux ? env::value("XDG_DATA_HOME") : std::nullopt;
}

HomeFolder this_home(const std::string& identifier) {
  uid_t uid = ::getuid();
  auto home = env::value("HOME");
  // The password database may sit behind the network: asked only when HOME cannot serve.
  auto account = home && utf8::valid(*home) ? std::nullopt : account_home(uid);
  return choose_home(home, account, identifier, uid);
}

}  // namespace

HomeFolder choose_home(const std::optional<std::string>& home,
                       const std::optional<std::string>& account_home,
                       const std::string& identifier, uid_t uid) {
  if (home && utf8::valid(*home)) return {*home, false};
  if (account_home && utf8::valid(*account_home)) return {*account_home, false};
  return {std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(uid)), true};
}

std::filesystem::path web_bundle_root(FolderRule rule, const std::string& identifier,
                                      const std::filesystem::path& home,
                                      const std::optional<std::string>& xdg_data_home) {
  std::filesystem::path data;
  if (rule == FolderRule::MacOS) {
    data = home / "Library" / "Application Support";
  } else {
    bool text = xdg_data_home && utf8::valid(*xdg_data_home);
    data = *platform::xdg_base_dir(text ? xdg_data_home : std::nullopt, home, ".local/share");
  }
  return data / identifier / "web";
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    FolderRule rule, const std::string& identifier, const HomeFolder& home,
    const std::optional<std::string>& xdg_data_home, uid_t uid) {
  if (home.temporary) {
    if (auto problem = make_private_folder(home.path, uid)) return *problem;
  }
  auto root = web_bundle_root(rule, identifier, home.path, xdg_data_home);
  if (auto problem = make_trusted_folder(root, uid)) return *problem;
  return root;
}

std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier) {
  return checked_web_bundle_root(kRule, identifier, this_home(identifier), xdg_data_home(),
                                 ::getuid());
}

std::optional<std::filesystem::path> usable_web_bundle_root(const std::string& identifier) {
  auto found = checked_web_bundle_root(identifier);
  if (auto* root = std::get_if<std::filesystem::path>(&found)) return *root;
  std::fprintf(stderr, "not using the web-bundle folder: %s; serving the built-in files\n",
               std::get<std::string>(found).c_str());
  return std::nullopt;
}

}  // namespace brenk::config
