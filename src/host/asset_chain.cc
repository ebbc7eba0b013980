/*
 * Turns a request URL into a page-file answer: serve_asset derives a path with asset_path, tries
 * each key from asset_key_candidates in order against the provider, and labels the first hit with
 * content_type_for. Everything is string work over the provider, with no state kept between calls.
 */
#include "host/asset_chain.h"

#include "common/ascii.h"
#include "common/percent_decode.h"

namespace brenk::host {

std::string asset_path(std::string_view url, std::string_view own_origin) {
  // The query and fragment are cut before decoding, so an encoded %3F or %23 stays part of the
  // file name.
  url = url.substr(0, url.find_first_of("?#"));
  if (url.starts_with(own_origin)) url.remove_prefix(own_origin.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = percent_decode(url);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::vector<std::string> asset_key_candidates(std::string_view path) {
  const std::string_view slash = path.starts_with('/') ? "" : "/";
  std::string p = std::string(slash) + std::string(path);
  // For "docs" the order is "/docs", "/docs.html", "/docs/index.html", "/index.html", so the root
  // index answers any path that nothing else matches.
  return {p, p + ".html", p + "/index.html", "/index.html"};
}

std::string content_type_for(std::string_view key) {
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot before the last slash, as in "/v1.2/readme", belongs to a directory name, so the key
  // counts as having no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext = ascii_lower(key.substr(dot + 1));
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"webp", "image/webp"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"geojson", "application/geo+json"},
      {"webmanifest", "application/manifest+json"},
  };
  for (const auto& t : kTypes) {
    if (t.ext == ext) return std::string(t.mime);
  }
  return "application/octet-stream";
}

AssetResult serve_asset(const config::AssetProvider& assets, std::string_view url,
                        std::string_view own_origin) {
  std::string path = asset_path(url, own_origin);
  // A decoded NUL would cut the name a provider looks up; no page file has one.
  if (path.find('\0') != std::string::npos) return AssetMissing{"asset not found: " + path};
  for (auto& key : asset_key_candidates(path)) {
    if (auto bytes = assets.get(key)) {
      std::string type = content_type_for(key);
      return AssetFile{std::move(key), std::move(*bytes), std::move(type)};
    }
  }
  return AssetMissing{"asset not found: " + path};
}

}  // namespace brenk::host
