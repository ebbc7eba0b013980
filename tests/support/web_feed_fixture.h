// A web-bundle feed on a loopback HTTPS server, made by the feed maker with a key made at run
// time, and an updater record with a small set of built-in files (built at 1000).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/headless/memory_assets.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "web_feed.h"
#include "webota/update_check.h"

namespace brenk::test {

using FileSet = std::map<std::string, std::string>;

class WebFeedFixture {
 public:
  WebFeedFixture();

  // The built-in files: "index.html", "app.js" and "version.json" with builtAt 1000.
  static FileSet built_in_files();

  // Makes a bundle from `files` and publishes it as the feed's manifest.
  web_feed::Feed publish(const FileSet& files, std::uint64_t built_at, const std::string& commit,
                         const std::string& min_shell = "1.2.0");
  // Replaces the manifest with these bytes, signed with the feed's key.
  void publish_manifest(const std::string& bytes);

  // A reply for a request path (without query) instead of the feed's file.
  void override_path(const std::string& path, std::function<ServerReply()> reply);

  webota::CheckOutcome check() { return webota::check_and_stage(*record, settings); }
  // Paths of the requests the server saw, without their queries.
  std::vector<std::string> requested_paths() const;

  web_feed::KeyPair key;
  TempDir dir;
  std::filesystem::path feed_dir, root;
  std::shared_ptr<host::MemoryAssetProvider> embedded;
  std::shared_ptr<webota::UpdaterGlobal> record;
  std::unique_ptr<HttpsServer> server;
  webota::FeedSettings settings;
  std::string base;  // the feed's address

 private:
  ServerReply serve(const ReceivedRequest& request);
  std::mutex mutex_;
  std::map<std::string, std::function<ServerReply()>> overrides_;
  int bundles_ = 0;
};

}  // namespace brenk::test
