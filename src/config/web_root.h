// Where the web-bundle root lies: the launch log, the state file and the downloaded bundles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenk::config {

enum class FolderRule { MacOS, Linux };

// `home` and `xdg_data_home` are the environment's values, none when unset. A home that is
// missing or not valid UTF-8 becomes "/tmp".
std::filesystem::path web_bundle_root(FolderRule rule, const std::string& identifier,
                                      const std::optional<std::string>& home,
                                      const std::optional<std::string>& xdg_data_home);

// The rule of this platform, reading the environment.
std::filesystem::path web_bundle_root(const std::string& identifier);

}  // namespace brenk::config
