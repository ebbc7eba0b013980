/*
 * Tests that AssetHook answers asset requests from the built-in provider while the shared
 * UpdaterGlobal record lists no bundle folders, and only from the listed folders once it lists
 * any. HookFixture builds one temporary tree with two bundle folders, a stray file beside them and
 * a directory standing where a file would be. serve_from rewrites the record's folder list after
 * the hook exists, so each test shows the hook reading the list at request time. Other tests cover
 * routing through host::serve_asset, the environment switch that logs each path asked for, and the
 * field order of web_status_answer.
 */
#include "webota/asset_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/json_text.h"
#include "config/build_version.h"
#include "host/asset_chain.h"
#include "host/headless/memory_assets.h"
#include "support/published_log.h"
#include "support/temp_dir.h"
#include "webota/bundle_state.h"
#include "webota/launch_log.h"
#include "webota/web_status.h"

namespace brenk::webota {
namespace {

namespace fs = std::filesystem;

std::string text(const std::optional<host::Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// The record and the test share one `embedded` provider, so expectations can compare the hook's
// answers with the provider's own.
struct HookFixture {
  HookFixture() {
    embedded->put("/index.html", "built-in index");
    embedded->put("/only-built-in.js", "built-in only");
    record = std::make_shared<UpdaterGlobal>(dir.path(), embedded);
    // "2-new" gets the index, the manifest copy and a nested file, and "1-old" a file only it has.
    // "b/secret" sits beside the bundle folders so a ".." request can be shown not to reach it.
    for (const char* id : {"2-new", "1-old"}) fs::create_directories(dir.path() / "b" / id);
    test::write_file(dir.path() / "b/2-new/index.html", "new index");
    // The manifest copy is placed inside the bundle so the test can show that a request for it is
    // refused even though the file exists.
    test::write_file(dir.path() / "b/2-new/.brenk-manifest.json", "{}");
    test::write_file(dir.path() / "b/2-new/a/b.js", "new b");
    test::write_file(dir.path() / "b/1-old/old.js", "old only");
    test::write_file(dir.path() / "b/secret", "outside the folders");
    // A directory named like a file, to check that only files are served under that name.
    fs::create_directories(dir.path() / "b/2-new/folder.js");
  }
  // Holds folders_lock exclusively while clearing and refilling the list, because the hook reads
  // the same list on each request.
  void serve_from(std::vector<std::string> ids) {
    std::unique_lock lock(record->folders_lock);
    record->folders.clear();
    for (const auto& id : ids) record->folders.push_back(dir.path() / "b" / id);
  }
  test::TempDir dir;
  std::shared_ptr<host::MemoryAssetProvider> embedded =
      std::make_shared<host::MemoryAssetProvider>();
  std::shared_ptr<UpdaterGlobal> record;
};

TEST(AssetHook, BuiltInFilesWhileNoBundleIsActive) {
  HookFixture f;
  AssetHook hook(f.record);
  // "/a/b.js" exists only inside a bundle folder, so with no active bundle it must come back
  // missing, just as "/missing" does.
  for (const char* key : {"/index.html", "/only-built-in.js", "/missing", "/a/b.js"}) {
    EXPECT_EQ(text(hook.get(key)), text(f.embedded->get(key))) << key;
  }
  int count = 0;
  hook.iter([&](std::string_view, std::string_view) { ++count; });
  // Two, because the provider holds exactly the two files the fixture put there; the bundle
  // folders add nothing while none is listed.
  EXPECT_EQ(count, 2);
}

TEST(AssetHook, ActiveBundleFoldersAnswerAlone) {
  HookFixture f;
  AssetHook hook(f.record);
  f.serve_from({"2-new", "1-old"});
  using namespace std::string_literals;
  // Repeated slashes and "." segments collapse to the same file. A ".." segment is refused, not
  // resolved, even when it would stay inside the bundle.
  const std::pair<std::string, const char*> cases[] = {
      {"/index.html", "new index"},
      {"///a/b.js", "new b"},
      {"/a/./b.js", "new b"},
      {"/old.js", "old only"},              // an earlier bundle kept in the list
      {"/only-built-in.js", "<none>"},      // the built-in files are not consulted
      {"/folder.js", "<none>"},             // a folder in the file's place
      {"/.brenk-manifest.json", "<none>"},  // refused, then not in the built-in files
      {"/a/../index.html", "<none>"},
      {"/../secret", "<none>"},
      {"/", "<none>"},               // empty relative path: passed on unchanged, and not built in
      {"/a/b.js\0.css"s, "<none>"},  // the file system would read only up to the NUL
      {"/old.js\0"s, "<none>"},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(text(hook.get(key)), want) << key;

  // A route is answered by the host's last question, "index.html", from the bundle.
  auto routed = host::serve_asset(hook, "brenk://localhost/tourbook");
  ASSERT_TRUE(std::holds_alternative<host::AssetFile>(routed));
  EXPECT_EQ(std::get<host::AssetFile>(routed).key, "/index.html");
  auto bytes = std::get<host::AssetFile>(routed).bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new index");

  // A request naming a file and more behind a NUL is neither that file nor the entry page.
  auto cut = host::serve_asset(hook, "brenk://localhost/a/b.js%00.css");
  // "%00" decodes to a NUL, which the hook refuses. The route then reports the decoded relative
  // path as missing instead of falling back to the entry page.
  ASSERT_TRUE(std::holds_alternative<host::AssetMissing>(cut));
  EXPECT_EQ(std::get<host::AssetMissing>(cut).message, "asset not found: a/b.js\0.css"s);
}

TEST(AssetHook, LogsEveryQuestionWhenSwitchedOn) {
  auto root = test::published_log_root();
  HookFixture f;
  AssetHook hook(f.record);
  auto count_assets = [&] {
    int n = 0;
    for (const auto& r : read_log(root, 300)) n += r["ev"] == "asset";
    return n;
  };
  int before = count_assets();
  // A value with a trailing space does not count as switched on, so asking for "/x" writes no
  // record.
  setenv("BRENK_ASSET_LOG", "1 ", 1);
  hook.get("/x");
  EXPECT_EQ(count_assets(), before);
  setenv("BRENK_ASSET_LOG", "1", 1);
  host::serve_asset(hook, "brenk://localhost/tourbook");
  unsetenv("BRENK_ASSET_LOG");
  // One routed request asks the hook four times. The newest four records therefore run from the
  // first question, "tourbook", to the last, "index.html".
  auto records = read_log(root, 4);
  EXPECT_EQ(count_assets(), before + 4);
  EXPECT_EQ(records[0]["d"], host::Json({{"path", "tourbook"}}));
  EXPECT_EQ(records[3]["d"], host::Json({{"path", "index.html"}}));
}

// With no record, the answer reports the built-in bundle, the shell's build version, null or empty
// fields and generation 0. Keys keep a fixed order rather than being sorted.
TEST(WebStatus, AnswersInItsOwnKeyOrder) {
  EXPECT_EQ(json_text(web_status_answer(nullptr)),
            R"({"running":"built-in","shell":")" + std::string(config::build::kVersion) +
                R"(","waiting":null,"on_trial":false,)"
                R"("current":null,"bad":[],"gen":0,"last_bad_reason":null})");
  HookFixture f;
  State s;
  s.current = "1-old";
  s.trial = "2-new";
  s.bad = {"0-x"};
  s.last_bad_reason = "0-x: why";
  // current, bad and last_bad_reason come from the saved state file, while running and gen come
  // from the record. A trial that has not been launched shows as "waiting", with on_trial false.
  save_state(*f.record, s);
  f.record->active = "1-old";
  f.record->generation = 3;
  EXPECT_EQ(json_text(web_status_answer(f.record.get())),
            R"({"running":"1-old","shell":")" + std::string(config::build::kVersion) +
                R"(","waiting":"2-new","on_trial":false,)"
                R"("current":"1-old","bad":["0-x"],"gen":3,"last_bad_reason":"0-x: why"})");
  // Once the state marks the trial launched and the record marks it running, it is no longer
  // waiting and on_trial becomes true.
  s.trial_launched = true;
  save_state(*f.record, s);
  f.record->trial_running = true;
  auto answer = web_status_answer(f.record.get());
  EXPECT_EQ(answer["waiting"], nullptr);
  EXPECT_EQ(answer["on_trial"], true);
}

}  // namespace
}  // namespace brenk::webota
