/*
 * Parses the version text into a SemVer and assembles the BuiltInConfig from the compile-time
 * build settings, the default icon, the access rules, the permission catalogue and the embedded
 * files. make_built_in_config fills the record in one pass and throws when the built-in version
 * does not parse.
 */
#include "config/built_in_config.h"

#include <charconv>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "config/build_settings.h"
#include "config/default_window_icon.h"
#include "config/embedded_files.h"

namespace brenk::config {

std::optional<SemVer> SemVer::parse(const std::string& text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    // Rejects an empty part, and a leading zero followed by anything but ".": "01.2.3" fails while
    // "0.2.3" passes.
    if (p == end || (*p == '0' && p + 1 != end && p[1] != '.')) return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // ec reports a part too large for 64 bits; next == p means no digit was read.
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // Pre-release and build suffixes are allowed but not kept.
  if (p != end && *p != '-' && *p != '+') return std::nullopt;
  return v;
}

BuiltInConfig make_built_in_config() {
  BuiltInConfig c;
  c.identifier = build::kIdentifier;
  c.service_base_url = build::kServiceBaseUrl;
  // Stripping every trailing "/" lets the updater path below be joined with exactly one slash.
  while (!c.service_base_url.empty() && c.service_base_url.back() == '/')
    c.service_base_url.pop_back();
  c.dev_origin = build::kAllowDevOrigin ? build::kDevOrigin : "";
  c.web_bundle_key = build::kWebBundleKey;
  c.windows.push_back(WindowSettings{});
  c.updater.endpoints = {
      c.service_base_url +
      "/.netlify/functions/"
      "desktop-update?current={{current_version}}&target={{target}}&arch={{arch}}"};
  c.updater.pubkey = build::kUpdaterPubkey;
  // c.version already holds build::kVersion from its member initializer.
  auto version = SemVer::parse(c.version);
  if (!version) throw std::runtime_error("version is not a semantic version: " + c.version);
  c.package.version = *version;
  c.package.description = build::kPackageSummary;
  c.default_window_icon = default_window_icon();
  c.access = &access_rules();
  c.catalogue = permission_catalogue();
  c.assets = embedded_files();
  return c;
}

}  // namespace brenk::config
