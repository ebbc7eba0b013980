// Where the web-bundle root lies: the launch log, the state file and the downloaded bundles.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/user_folders.h"

namespace brenk::config {

// The root under `home`; `xdg_data_home` is the environment's value, none when unset.
std::filesystem::path web_bundle_root(const std::string& identifier,
                                      const std::filesystem::path& home,
                                      const std::optional<std::string>& xdg_data_home);

// The root under `home`, with its missing folders made, when it and every folder above it are
// the user's (`uid`) own; else why it is refused. Nothing is created below a refused folder.
std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier, const platform::HomeFolder& home,
    const std::optional<std::string>& xdg_data_home, uid_t uid);

// The same for the program's home, the environment and this user.
std::variant<std::filesystem::path, std::string> checked_web_bundle_root(
    const std::string& identifier);

// This process's checked root; none, after one line on standard error, when it is refused: the
// caller then writes nothing there and serves the built-in files.
std::optional<std::filesystem::path> usable_web_bundle_root(const std::string& identifier);

}  // namespace brenk::config
