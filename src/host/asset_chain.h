// From a request of the main window to the page file that answers it: the keys tried in order,
// the content type of the answer, and the error text when nothing answers.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/asset_provider.h"

namespace brenk::host {

// The application's own origin: the page is served over this custom scheme.
inline constexpr std::string_view kOwnScheme = "brenk";
inline constexpr std::string_view kOwnOrigin = "brenk://localhost";

// The path a request names: cut at "?" or "#", own origin removed, one trailing "/" dropped,
// percent-decoded; empty becomes "index.html", else one leading "/" is dropped.
std::string asset_path(std::string_view url, std::string_view own_origin = kOwnOrigin);

// The keys to try for a path, in order: path, path + ".html", path + "/index.html",
// "index.html", each with "/" in front unless it already begins with "/".
std::vector<std::string> asset_key_candidates(std::string_view path);

// The MIME type chosen by the key's extension (letter case ignored).
std::string content_type_for(std::string_view key);

struct AssetFile {
  std::string key;  // the candidate that answered
  Bytes bytes;
  std::string content_type;
};
struct AssetMissing {
  std::string message;  // "asset not found: " + path
};
using AssetResult = std::variant<AssetFile, AssetMissing>;

// The first candidate key that answers; a path with a NUL is not found.
AssetResult serve_asset(const config::AssetProvider& assets, std::string_view url,
                        std::string_view own_origin = kOwnOrigin);

}  // namespace brenk::host
