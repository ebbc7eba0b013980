/*
 * Tests how a scheme URL becomes an asset: asset_path keeps the decoded path, asset_key_candidates
 * lists the keys to try, and serve_asset tries them in order against a provider, answering with a
 * key and a content type taken from the extension.
 */
#include "host/asset_chain.h"

#include <gtest/gtest.h>

#include "host/headless/memory_assets.h"

namespace brenk::host {
namespace {

TEST(AssetChain, PathOfARequest) {
  // Empty paths become index.html, and one trailing slash is cut. The cut comes at the first '?'
  // or '#'. %XX escapes are decoded but '+' stays, a bad escape stays as written, a byte that is
  // not UTF-8 gives the three bytes shown, and after a double slash one leading slash is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"brenk://localhost", "index.html"},
      {"brenk://localhost/", "index.html"},
      {"brenk://localhost/tourbook", "tourbook"},
      {"brenk://localhost/tourbook/", "tourbook"},
      {"brenk://localhost/version.json?t=1795466060", "version.json"},
      {"brenk://localhost/a/b.js#frag?x", "a/b.js"},
      {"brenk://localhost/my%20file.txt", "my file.txt"},
      {"brenk://localhost/100%25+sure", "100%+sure"},
      {"brenk://localhost/bad%zz", "bad%zz"},
      {"brenk://localhost/%FF", "\xEF\xBF\xBD"},
      {"brenk://localhost//twice", "/twice"},
      {"/assets/x.css", "assets/x.css"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(asset_path(url), path) << url;
}

TEST(AssetChain, CandidatesInOrder) {
  using V = std::vector<std::string>;
  // The order is the exact key, then with .html, then as a directory's index.html, and last the
  // entry page. A leading slash is added once, never doubled.
  EXPECT_EQ(asset_key_candidates("tourbook"),
            (V{"/tourbook", "/tourbook.html", "/tourbook/index.html", "/index.html"}));
  EXPECT_EQ(asset_key_candidates("/twice"),
            (V{"/twice", "/twice.html", "/twice/index.html", "/index.html"}));
  EXPECT_EQ(asset_key_candidates("index.html").front(), "/index.html");
}

TEST(AssetChain, ContentTypes) {
  // Extensions match without regard to case (.CSS). A dot in a directory name is no extension, and
  // any unknown extension, or none, gives octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-DgRNMDMo.js", "text/javascript"},
      {"/ort.min.mjs", "text/javascript"},
      {"/assets/app.CSS", "text/css"},
      {"/index.html", "text/html"},
      {"/favicon.svg", "image/svg+xml"},
      {"/version.json", "application/json"},
      {"/fonts/Inter.woff2", "font/woff2"},
      {"/frames/a.webp", "image/webp"},
      {"/icons/a.png", "image/png"},
      {"/negotiator/road.jpg", "image/jpeg"},
      {"/favicon.ico", "image/x-icon"},
      {"/x.wasm", "application/wasm"},
      {"/.well-known/security.txt", "text/plain"},
      {"/data/time-zones.geojson", "application/geo+json"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/picovoice/model.pv", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(AssetChain, ServesFirstCandidateAndFallsBackToTheEntryPage) {
  MemoryAssetProvider assets({{"/index.html", "<html>"},
                              {"/version.json", "{}"},
                              {"/docs.html", "docs"},
                              {"/guide/index.html", "guide"},
                              {"/my file.txt", "spaced"}});
  struct Case {
    const char* url;
    const char* key;
    const char* type;
  };
  // A missing file, even a missing script, falls back to the entry page, and keys match
  // case-sensitively, so VERSION.json does as well. /docs finds docs.html, and guide/ finds the
  // directory's index.html.
  const Case cases[] = {
      {"brenk://localhost/", "/index.html", "text/html"},
      {"brenk://localhost/tourbook", "/index.html", "text/html"},
      {"brenk://localhost/assets/missing.js", "/index.html", "text/html"},
      {"brenk://localhost/version.json?t=5", "/version.json", "application/json"},
      {"brenk://localhost/docs", "/docs.html", "text/html"},
      {"brenk://localhost/guide/", "/guide/index.html", "text/html"},
      {"brenk://localhost/my%20file.txt", "/my file.txt", "text/plain"},
      {"brenk://localhost/VERSION.json", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(assets, c.url);
    ASSERT_TRUE(std::holds_alternative<AssetFile>(r)) << c.url;
    EXPECT_EQ(std::get<AssetFile>(r).key, c.key) << c.url;
    EXPECT_EQ(std::get<AssetFile>(r).content_type, c.type) << c.url;
  }
}

// A decoded NUL anywhere in the path makes the asset missing, with no fallback to the entry page
// even though it exists.
TEST(AssetChain, APathWithANulIsNotFound) {
  MemoryAssetProvider assets({{"/index.html", "<html>"}, {"/app.js", "js"}});
  for (const char* url : {"brenk://localhost/app.js%00.css", "brenk://localhost/%00",
                          "brenk://localhost/app.js%00"}) {
    auto r = serve_asset(assets, url);
    EXPECT_TRUE(std::holds_alternative<AssetMissing>(r)) << url;
  }
}

TEST(AssetChain, NothingToServeIsAnErrorNotACrash) {
  MemoryAssetProvider empty;
  // With no entry page either, the result is AssetMissing, whose message names the decoded path
  // without its query.
  auto r = serve_asset(empty, "brenk://localhost/tourbook?x=1");
  ASSERT_TRUE(std::holds_alternative<AssetMissing>(r));
  EXPECT_EQ(std::get<AssetMissing>(r).message, "asset not found: tourbook");
}

}  // namespace
}  // namespace brenk::host
