/*
 * A web-feed test fixture. It holds one signing key shared across the process, an in-memory
 * built-in bundle, an updater record rooted in a temporary folder, and an HTTPS server that serves
 * the feed folder under /desktop-web/. publish writes a file set to a fresh source folder and has
 * write_feed sign it into the feed folder. Tests can override single paths and read back which
 * paths were requested.
 */
#include "support/web_feed_fixture.h"

#include "common/read_file.h"

namespace brenk::test {

namespace fs = std::filesystem;

namespace {
const web_feed::KeyPair& test_key() {
  // The key is generated once, on first use, so every fixture in the process shares it.
  static const web_feed::KeyPair key = web_feed::generate_key();
  return key;
}
}  // namespace

FileSet WebFeedFixture::built_in_files() {
  return {{"index.html", "<!doctype html><title>built-in</title>"},
          {"app.js", "console.log('built-in');"},
          {"version.json", "{\"commit\":\"builtin00\",\"builtAt\":1000}"}};
}

WebFeedFixture::WebFeedFixture() : key(test_key()) {
  feed_dir = dir.path() / "feed";
  root = dir.path() / "web";
  embedded = std::make_shared<host::MemoryAssetProvider>();
  for (const auto& [path, bytes] : built_in_files()) embedded->put("/" + path, bytes);
  record = std::make_shared<webota::UpdaterGlobal>(root, embedded);
  server = std::make_unique<HttpsServer>([this](const ReceivedRequest& r) { return serve(r); });
  settings = {server->base_url(), key.public_base64, test_certificates().ca_file.string()};
  base = server->base_url() + "/desktop-web";
}

web_feed::Feed WebFeedFixture::publish(const FileSet& files, std::uint64_t built_at,
                                       const std::string& commit, const std::string& min_shell) {
  // Each publish gets its own source folder (src0, src1 and so on), so earlier bundles stay
  // intact.
  fs::path web = dir.path() / ("src" + std::to_string(bundles_++));
  for (const auto& [path, bytes] : files) {
    fs::create_directories((web / path).parent_path());
    write_file(web / path, bytes);
  }
  web_feed::FeedOptions options;
  options.commit = commit;
  options.built_at = built_at;
  options.min_shell = min_shell;
  return web_feed::write_feed(web, key.private_pem, feed_dir, options);
}

void WebFeedFixture::publish_manifest(const std::string& bytes) {
  write_file(feed_dir / "manifest.json", bytes);
  write_file(feed_dir / "manifest.sig", web_feed::sign(bytes, key.private_pem));
}

void WebFeedFixture::override_path(const std::string& path, std::function<ServerReply()> reply) {
  std::lock_guard lock(mutex_);
  overrides_[path] = std::move(reply);
}

std::vector<std::string> WebFeedFixture::requested_paths() const {
  std::vector<std::string> out;
  for (const auto& r : server->requests()) out.push_back(r.target.substr(0, r.target.find('?')));
  return out;
}

ServerReply WebFeedFixture::serve(const ReceivedRequest& request) {
  std::string path = request.target.substr(0, request.target.find('?'));
  {
    std::lock_guard lock(mutex_);
    // Overrides take precedence over files and are read under the same lock that override_path
    // writes under.
    if (auto it = overrides_.find(path); it != overrides_.end()) return it->second();
  }
  const std::string prefix = "/desktop-web/";
  // Paths containing ".." are refused, so requests stay inside the feed folder. A file that cannot
  // be read falls through to the 404 reply.
  if (path.starts_with(prefix) && path.find("..") == std::string::npos) {
    if (auto bytes = brenk::read_file(feed_dir / path.substr(prefix.size()))) {
      return reply(200, {{"content-type", "application/octet-stream"}}, *bytes);
    }
  }
  return reply(404, {}, "not here");
}

}  // namespace brenk::test
