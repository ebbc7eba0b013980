// Every value the shell fixes when it is built. Assembled once at start-up, then read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/access_rules.h"
#include "config/asset_provider.h"
#include "config/build_version.h"
#include "config/permission_catalogue.h"

namespace brenk::config {

inline constexpr const char* kProductName = "BRENK";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  static std::optional<SemVer> parse(const std::string& text);
};

struct WindowSettings {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = kProductName;
  double width = 1400, height = 900;
  double min_width = 900, min_height = 600;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool maximized = false, fullscreen = false;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true, shadow = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false;
  bool drag_drop_enabled = false;
  bool zoom_hotkeys_enabled = true;
  bool allow_link_preview = true;
  bool autofill = true;
  bool incognito = false;
  bool javascript = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public-key text
};

struct PackageIdentity {
  std::string name = kProductName;
  SemVer version;
  std::string description;  // one line saying what the program is
  std::string package_name = "brenk-desktop";
  std::vector<std::string> authors;
};

struct BuiltInConfig {
  std::string product_name = kProductName;
  std::string version = build::kVersion;
  std::string identifier;
  std::string service_base_url;  // https origin of the back end, no trailing "/"
  std::string dev_origin;        // build::kDevOrigin, or empty when not allowed
  std::string web_bundle_key;    // Base64 Ed25519 key that verifies web bundle manifests
  std::vector<WindowSettings> windows;
  UpdaterSettings updater;
  PackageIdentity package;
  const std::uint8_t* default_window_icon = nullptr;  // 32x32 RGBA, 4096 bytes
  const AccessRules* access = nullptr;
  std::span<const PluginPermissions> catalogue;         // the permission catalogue, fixed data
  std::shared_ptr<const config::AssetProvider> assets;  // the embedded web files

  const WindowSettings& main_window() const { return windows.front(); }
};

// Builds the record from the build settings. Throws on a defect of the build (a version that is
// not a semantic version).
BuiltInConfig make_built_in_config();

}  // namespace brenk::config
