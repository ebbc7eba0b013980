#include "config/web_root.h"

#include "common/env.h"
#include "common/utf8.h"
#include "platform/linux/xdg_user_dirs.h"

namespace brenk::config {

std::filesystem::path web_bundle_root(FolderRule rule, const std::string& identifier,
                                      const std::optional<std::string>& home,
                                      const std::optional<std::string>& xdg_data_home) {
  std::filesystem::path base =
      (home && utf8::valid(*home)) ? std::filesystem::path(*home) : std::filesystem::path("/tmp");
  std::filesystem::path data;
  if (rule == FolderRule::MacOS) {
    data = base / "Library" / "Application Support";
  } else {
    bool text = xdg_data_home && utf8::valid(*xdg_data_home);
    data = *platform::xdg_base_dir(text ? xdg_data_home : std::nullopt, base, ".local/share");
  }
  return data / identifier / "web";
}

std::filesystem::path web_bundle_root(const std::string& identifier) {
#ifdef __APPLE__
  return web_bundle_root(FolderRule::MacOS, identifier, env::value("HOME"), std::nullopt);
#else
  return web_bundle_root(FolderRule::Linux, identifier, env::value("HOME"),
                         env::value("XDG_DATA_HOME"));
#endif
}

}  // namespace brenk::config
