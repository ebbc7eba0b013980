// Links and special files planted under the names the updater writes or serves: nothing is
// written or read through them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "host/headless/memory_assets.h"
#include "support/published_log.h"
#include "support/temp_dir.h"
#include "support/trial_fixture.h"
#include "support/web_feed_fixture.h"
#include "webota/asset_hook.h"
#include "webota/bundle_state.h"
#include "webota/launch_log.h"

namespace brenk::webota {
namespace {

namespace fs = std::filesystem;

// The two kinds of entry a case plants under an updater name: a symbolic link to the user's file,
// or a named pipe, whose open would wait for a peer if the updater opened it.
enum class Plant { Link, Fifo };

// One write case: the name planted in the updater's root, how it is planted, the bytes the user's
// file starts with, and the updater write to run.
struct WriteCase {
  const char* name;  // the entry planted in the root
  Plant plant;
  std::string victim_bytes;  // what the user's own file holds
  // Gets only the record, so the write must find its own path under the record's root, where the
  // planted entry is waiting.
  std::function<void(const UpdaterGlobal&)> write;
};

TEST(PlantedFiles, NothingIsWrittenThroughThem) {
  const std::string big(400'500, 'x');  // past the log's trim size
  auto save = [](const UpdaterGlobal& r) { save_state(r, State{.current = "20000000001-abc"}); };
  // The log writer takes just the root path, so it has to reach "log.jsonl" by name and meet the
  // planted entry there.
  auto append = [](const UpdaterGlobal& r) { append_log_line(r.root, R"({"ev":"x"})"); };
  // The large victim makes the appender meet a file past its trim size as well as a small one. In
  // the fifo case nothing links to the victim, so that case passes as long as the append returns
  // instead of waiting on the pipe.
  const WriteCase cases[] = {
      {"state.json.tmp", Plant::Link, "my notes", save},
      {"log.jsonl", Plant::Link, "my notes", append},
      {"log.jsonl", Plant::Link, big, append},
      {"log.jsonl", Plant::Fifo, "", append},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.plant == Plant::Fifo ? " fifo" : " link"));
    // A fresh temporary directory for each case, so nothing planted by one case is seen by the
    // next.
    test::TempDir dir;
    // The victim sits beside "web", not inside it, so only a followed link can reach it.
    fs::path root = dir.path() / "web", victim = dir.path() / "mine.txt";
    fs::create_directories(root);
    test::write_file(victim, c.victim_bytes);
    if (c.plant == Plant::Link) {
      fs::create_symlink(victim, root / c.name);
    } else {
      ASSERT_EQ(::mkfifo((root / c.name).c_str(), 0600), 0);
    }
    UpdaterGlobal record(root, nullptr);
    c.write(record);
    // Compared with == inside EXPECT_TRUE rather than with EXPECT_EQ, so that a failure does not
    // print the 400,500-byte string.
    EXPECT_TRUE(test::read_file(victim) == c.victim_bytes) << "the user's own file changed";
  }
}

// A link left at the temporary state name must not stop a save: the saved state loads back equal,
// and nothing stays at the temporary name.
TEST(PlantedFiles, SavingReplacesALeftoverTemporaryLink) {
  test::TempDir dir;
  fs::path root = dir.path() / "web", victim = dir.path() / "mine.txt";
  fs::create_directories(root);
  test::write_file(victim, "my notes");
  fs::create_symlink(victim, root / kStateTmpFile);
  UpdaterGlobal record(root, nullptr);
  State state{.current = "20000000001-abc"};
  save_state(record, state);
  EXPECT_EQ(load_state(root), state);
  // symlink_status does not follow links, so a link left in place counts here even though plain
  // exists would see the victim through it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / kStateTmpFile)));
}

// One serve case: the key asked of the asset hook, and a function that plants an entry in the
// bundle, given the bundle folder and a folder outside it.
struct ServeCase {
  const char* key;
  std::function<void(const fs::path& bundle, const fs::path& outside)> plant;
};

// The cases cover a link leading out of the bundle, a link to a regular file inside it, a pipe,
// and a linked directory at the first and at the second level of the key.
TEST(PlantedFiles, BundleFilesThatAreLinksOrNotRegularAreNotServed) {
  const ServeCase cases[] = {
      {"/link.js", [](const fs::path& b,
                      const fs::path& o) { fs::create_symlink(o / "secret.js", b / "link.js"); }},
      {"/inner.js",
       [](const fs::path& b, const fs::path&) { fs::create_symlink("app.js", b / "inner.js"); }},
      {"/fifo.js", [](const fs::path& b,
                      const fs::path&) { ASSERT_EQ(::mkfifo((b / "fifo.js").c_str(), 0600), 0); }},
      {"/linked/secret.js",
       [](const fs::path& b, const fs::path& o) { fs::create_symlink(o, b / "linked"); }},
      {"/deeper/linked/secret.js",
       [](const fs::path& b, const fs::path& o) {
         fs::create_directories(b / "deeper");
         fs::create_symlink(o, b / "deeper/linked");
       }},
  };
  // The embedded provider holds only "/index.html", which no case asks for, so a refused key
  // cannot be answered by it.
  auto embedded = std::make_shared<host::MemoryAssetProvider>();
  embedded->put("/index.html", "built-in index");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    test::TempDir dir;
    // The bundle folder sits under "b" in the directory, and "outside" is a sibling that only a
    // link can lead into.
    fs::path bundle = dir.path() / "b/2-new", outside = dir.path() / "outside";
    test::write_file(bundle / "app.js", "bundle app");
    test::write_file(bundle / "sub/./x.js", "bundle x");
    test::write_file(outside / "secret.js", "the user's secret");
    c.plant(bundle, outside);
    auto record = std::make_shared<UpdaterGlobal>(dir.path(), embedded);
    // The record serves this one bundle folder.
    record->folders.push_back(bundle);
    AssetHook hook(record);
    EXPECT_EQ(hook.get(c.key), std::nullopt);
    auto app = hook.get("/app.js");  // the regular files still serve
    ASSERT_TRUE(app);
    EXPECT_EQ(std::string(app->begin(), app->end()), "bundle app");
    // A doubled leading slash and a "." segment still reach the regular file, so the refusals
    // above depend on what the entry is and not on how the key is written.
    EXPECT_TRUE(hook.get("//sub/./x.js"));
  }
}

// A link planted in place of the bundles' folder: staging must not write into its target.
TEST(PlantedFiles, StagingFollowsNoLinkBelowTheRoot) {
  test::published_log_root();  // check outcomes are logged to the published record
  test::WebFeedFixture feed;
  feed.publish(test::WebFeedFixture::built_in_files(), 1001, "aaaaaaaaaaaa");
  fs::path elsewhere = feed.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The root is made first so that the link can stand in it under "b", the folder that bundles are
  // staged into.
  fs::create_directories(feed.root);
  fs::create_symlink(elsewhere, feed.root / "b");
  // Staging through the linked "b" has to fail instead of creating bundle folders in the link's
  // target.
  CheckOutcome outcome = feed.check();
  EXPECT_TRUE(outcome.failed) << outcome.text;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A failed stage records no trial, so no later launch has a bundle to try.
  EXPECT_EQ(load_state(feed.root).trial, std::nullopt);
}

}  // namespace
}  // namespace brenk::webota
