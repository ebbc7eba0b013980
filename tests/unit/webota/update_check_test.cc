/*
 * These tests drive update checks against a local feed fixture and check both the outcome text and
 * what is left on disk. A check fetches the manifest and its signature, then only the files that
 * neither the built-in set nor the current bundle already has. It stages them in a folder under
 * `b`, names that folder as the trial in the saved state, and logs the result to the published
 * record's log. Refusals, wrong files, busy flags, and a trial starting mid-download must leave
 * the state and `b` untouched. A threaded test races page confirmation against the end of a check.
 */
#include "webota/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "common/sha256.h"
#include "support/published_log.h"
#include "support/trial_fixture.h"
#include "support/web_feed_fixture.h"
#include "webota/bundle_state.h"
#include "webota/launch_log.h"
#include "webota/trial.h"

namespace brenk::webota {
namespace {

namespace fs = std::filesystem;
using test::FileSet;
using test::read_file;

std::vector<std::string> folders_in_b(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload makes a missing `b` folder yield an empty list instead of throwing,
  // and sorting removes any dependence on directory order.
  for (const auto& e : fs::directory_iterator(root / "b", ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

host::Json last_log_record() {
  auto records = read_log(test::published_log_root(), 1);
  // A log with no records gives a null Json, so before-and-after comparisons still work on an
  // empty log.
  return records.empty() ? host::Json() : records.back();
}

// The set is taken by value, so the caller's set stays unchanged and calls can nest.
FileSet with(FileSet files, const std::string& path, const std::string& bytes) {
  files[path] = bytes;
  return files;
}

// Outcomes are logged to the published record's log, so one must exist before a check.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override { test::published_log_root(); }
};

TEST_F(UpdateCheck, StagesNewFilesAndReusesBuiltInAndCurrentOnes) {
  test::WebFeedFixture feed;
  auto first =
      feed.publish(with(feed.built_in_files(), "assets/new.css", "body{}"), 1001, "aaaaaaaaaaaa");
  // Only assets/new.css differs from the built-in files. The expected text also shows the
  // twelve-character commit cut to nine characters in the id.
  EXPECT_EQ(feed.check(), (CheckOutcome{false, "staged 1001-aaaaaaaaa (1 new files)"}));
  EXPECT_EQ(last_log_record()["d"],
            host::Json({{"result", "staged 1001-aaaaaaaaa (1 new files)"}}));
  // Requests are the manifest, the signature, then each new file by its digest plus extension;
  // built-in files are never fetched.
  EXPECT_EQ(feed.requested_paths(),
            (std::vector<std::string>{"/desktop-web/manifest.json", "/desktop-web/manifest.sig",
                                      "/desktop-web/f/" + sha256_hex("body{}") + ".css"}));
  fs::path folder = feed.root / "b" / first.id;
  EXPECT_EQ(read_file(folder / "assets/new.css"), "body{}");
  // Files the bundle shares with the built-in set are copied into the folder, not downloaded.
  EXPECT_EQ(read_file(folder / "index.html"), feed.built_in_files()["index.html"]);
  EXPECT_EQ(read_bundle_manifest(feed.root, first.id), first.manifest);
  State state = load_state(feed.root);
  EXPECT_EQ(state.trial, first.id);
  EXPECT_FALSE(state.trial_launched);
  EXPECT_TRUE(bundle_is_complete(*feed.record, first.id));

  // Once the first is current, a bundle that changes one file downloads only that one.
  state.current = first.id;
  // Making the first bundle current with no trial lets the next check reuse its files.
  state.trial.reset();
  save_state(*feed.record, state);
  // This folder is named nowhere in the state; the folder check after the next staging shows it
  // removed while the current bundle's folder stays.
  fs::create_directories(feed.root / "b" / "1-stale");
  auto second = feed.publish(
      with(with(feed.built_in_files(), "assets/new.css", "body{}"), "app.js", "console.log(2)"),
      1002, "bbbbbbbbbbbbbbbb");
  // new.css now comes from the current bundle, so only app.js counts as new.
  EXPECT_EQ(feed.check().text, "staged 1002-bbbbbbbbb (1 new files)");
  EXPECT_EQ(folders_in_b(feed.root), (std::vector<std::string>{first.id, second.id}));

  // A newer bundle made only of built-in files downloads nothing.
  state = load_state(feed.root);
  // A commit shorter than nine characters stays whole in the id, as "1003-c" shows.
  auto third = feed.publish(feed.built_in_files(), 1003, "c");
  EXPECT_EQ(feed.check().text, "staged 1003-c (0 new files)");
  State after = load_state(feed.root);
  EXPECT_EQ(after.trial, third.id);
  EXPECT_EQ(after.current, state.current);  // the rest of the state survives

  // The same manifest again is up to date and not logged.
  host::Json before = last_log_record();
  EXPECT_EQ(feed.check().text, "none: up to date");
  EXPECT_EQ(last_log_record(), before);
}

TEST_F(UpdateCheck, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(test::WebFeedFixture&)> prepare;
    // Matched whole with regex_match, so dots and other special characters are escaped in the
    // patterns.
    std::string outcome;  // a regular expression
    bool failed;
  };
  const FileSet files = test::WebFeedFixture::built_in_files();
  // Builds raw manifest text so cases can set a version, commit or file list that publish() would
  // not produce.
  auto manifest = [](const std::string& files_json, const char* v = "1",
                     const char* commit = "ddd") {
    return std::string("{\"v\":") + v + ",\"commit\":\"" + commit +
           "\",\"builtAt\":2000,\"minShell\":\"1.0\",\"files\":" + files_json + "}";
  };
  const std::string index =
      "\"index.html\":{\"h\":\"" + sha256_hex(files.at("index.html")) + "\",\"s\":1}";
  const Case cases[] = {
      {"no manifest", [](auto&) {},
       "HTTP 404 Not Found for "
       "https://127\\.0\\.0\\.1:[0-9]+/desktop-web/manifest\\.json\\?t=[0-9]+",
       true},
      {"no signature",
       [&](auto& f) {
         // The manifest is served correctly; only the signature request fails.
         f.publish(files, 2000, "ddd");
         f.override_path("/desktop-web/manifest.sig", [] { return test::reply(500, {}, ""); });
       },
       "HTTP 500 Internal Server Error for .*/manifest\\.sig\\?t=[0-9]+", true},
      {"foreign signature",
       [&](auto& f) {
         f.publish(files, 2000, "ddd");
         // A valid signature from a different key pair, so only the key mismatch is tested.
         auto other = web_feed::generate_key();
         test::write_file(
             f.feed_dir / "manifest.sig",
             web_feed::sign(read_file(f.feed_dir / "manifest.json"), other.private_pem));
       },
       "signature does not match", true},
      {"broken signature",
       [&](auto& f) {
         f.publish(files, 2000, "ddd");
         test::write_file(f.feed_dir / "manifest.sig", "AAAA\nAAAA");
       },
       "bad signature encoding", true},
      {"endless signature",
       [&](auto& f) {
         f.publish(files, 2000, "ddd");
         // 1 << 20 is 1,048,576 bytes, far past the 4096-byte limit, so reading must stop early.
         f.override_path("/desktop-web/manifest.sig",
                         [] { return test::reply(200, {}, std::string(1 << 20, 'A')); });
       },
       "the response is larger than 4096 bytes", true},
      {"not json", [&](auto& f) { f.publish_manifest("{\"v\":1,"); }, "parse error.*", true},
      {"version 2", [&](auto& f) { f.publish_manifest(manifest("{" + index + "}", "2")); },
       "none: unknown manifest", false},
      {"no index", [&](auto& f) { f.publish_manifest(manifest("{}")); }, "none: unknown manifest",
       false},
      {"id with a slash",
       [&](auto& f) { f.publish_manifest(manifest("{" + index + "}", "1", "../../x")); },
       "none: unknown manifest", false},
      {"empty commit", [&](auto& f) { f.publish_manifest(manifest("{" + index + "}", "1", "")); },
       "none: unknown manifest", false},
      {"failed before, needs newer shell too",
       [&](auto& f) {
         // The shell is also too old for minShell 9.0, yet the expected outcome is "failed
         // before", so the bad list is checked first.
         f.publish(files, 2000, "ddd", "9.0");
         State s;
         s.bad = {"2000-ddd"};
         save_state(*f.record, s);
       },
       "none: 2000-ddd failed before", false},
      {"not newer than the built-in files", [&](auto& f) { f.publish(files, 1000, "ddd"); },
       "none: up to date", false},
      {"not newer than the trial",
       [&](auto& f) {
         // Version 2000 equals the trial's version, so the check treats it as not newer.
         f.publish(files, 2000, "ddd");
         State s;
         s.trial = "2000-other";
         s.previous = "9999-old";  // not considered
         save_state(*f.record, s);
       },
       "none: up to date", false},
      {"newer shell needed", [&](auto& f) { f.publish(files, 2000, "ddd", "1.2.1"); },
       "none: needs Mac app 1\\.2\\.1", false},
      {"parent path",
       [&](auto& f) {
         f.publish_manifest(manifest("{" + index + ",\"../x\":{\"h\":\"00\",\"s\":1}}"));
       },
       "bad path \\.\\./x", true},
      {"doubled slash",
       [&](auto& f) {
         f.publish_manifest(manifest("{" + index + ",\"a//b\":{\"h\":\"00\",\"s\":1}}"));
       },
       "bad path a//b", true},
      {"NUL in a path",
       [&](auto& f) {
         // Written, the second path would be cut to the first and replace its bytes.
         f.publish_manifest(manifest("{" + index + ",\"index.html\\u0000x.js\":{\"h\":\"" +
                                     sha256_hex("x") + "\",\"s\":1}}"));
       },
       "bad path index\\.html\\u0000x\\.js", true},
      {"control character in a path",
       [&](auto& f) {
         f.publish_manifest(manifest("{" + index + ",\"a\\u001fb.js\":{\"h\":\"00\",\"s\":1}}"));
       },
       "bad path a\\u001fb\\.js", true},
      {"own file name",
       [&](auto& f) {
         f.publish_manifest(
             manifest("{" + index + ",\".brenk-manifest.json\":{\"h\":\"00\",\"s\":1}}"));
       },
       "bad path \\.brenk-manifest\\.json", true},
  };
  // Each case gets a fresh fixture, so no case sees another's state or folders.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WebFeedFixture feed;
    c.prepare(feed);
    std::string state_before = read_file(feed.root / "state.json");
    CheckOutcome outcome = feed.check();
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_TRUE(std::regex_match(outcome.text, std::regex(c.outcome))) << outcome.text;
    // A refusal must not rewrite the state, not even with identical content.
    EXPECT_EQ(read_file(feed.root / "state.json"), state_before);
    EXPECT_EQ(folders_in_b(feed.root), std::vector<std::string>{});
    // The busy flag is released on every refusal path, so a later check is not reported as busy.
    EXPECT_FALSE(feed.record->check_running.load());
  }
}

TEST_F(UpdateCheck, WrongFilesLeaveNoStagingFolder) {
  struct Case {
    const char* name;
    std::function<void(test::WebFeedFixture&, const web_feed::Feed&)> prepare;
  };
  // Each case breaks the download of app.js, whose signed content is these five bytes.
  const std::string digest = sha256_hex("fresh");
  const Case cases[] = {
      {"other bytes",
       [&](auto& f, auto&) {
         f.override_path("/desktop-web/f/" + digest + ".js",
                         [] { return test::reply(200, {}, "stale"); });
       }},
      {"longer than its size",
       [&](auto& f, auto&) {
         // Far more than the five signed bytes: reading must stop, not take it all in.
         f.override_path("/desktop-web/f/" + digest + ".js",
                         [] { return test::reply(200, {}, std::string(64 << 20, 'x')); });
       }},
      {"upper-case digest",
       [&](auto& f, const web_feed::Feed& made) {
         // The digest is rewritten in upper case and the file is copied under that name, so it can
         // still be fetched and only the digest's case is wrong.
         Manifest m = made.manifest;
         std::string upper = digest;
         for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
         m.files["app.js"].h = upper;
         fs::copy_file(f.feed_dir / "f" / (digest + ".js"), f.feed_dir / "f" / (upper + ".js"));
         f.publish_manifest(manifest_copy_text(m));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WebFeedFixture feed;
    auto made = feed.publish(with(feed.built_in_files(), "app.js", "fresh"), 3000, "eee");
    c.prepare(feed, made);
    // All three cases must end in the same error, whatever made the bytes differ.
    EXPECT_EQ(feed.check(), (CheckOutcome{true, "file app.js did not match its hash"}));
    EXPECT_EQ(last_log_record()["ev"], "check_error");
    EXPECT_EQ(folders_in_b(feed.root), std::vector<std::string>{});
    // The fixture starts without a state file, and a failed check must not create one.
    EXPECT_FALSE(fs::exists(feed.root / "state.json"));
  }
}

TEST_F(UpdateCheck, BusyAndTrialChecksFetchNothing) {
  test::WebFeedFixture feed;
  feed.publish(feed.built_in_files(), 4000, "fff");
  // Pretends another check holds the flag; this check must neither take nor clear it.
  feed.record->check_running = true;
  host::Json before = last_log_record();
  EXPECT_EQ(feed.check(), (CheckOutcome{false, "busy"}));
  EXPECT_TRUE(feed.record->check_running.load());  // still the other check's
  EXPECT_EQ(last_log_record(), before);
  feed.record->check_running = false;

  // A running trial makes the check refuse. Unlike "busy", this refusal is logged.
  feed.record->trial_running = true;
  EXPECT_EQ(feed.check(), (CheckOutcome{false, "none: still trying the last update"}));
  EXPECT_EQ(last_log_record()["d"], host::Json({{"result", "none: still trying the last update"}}));
  // Neither refusal made any request or even opened a connection to the feed.
  EXPECT_EQ(feed.server->requests().size(), 0u);
  EXPECT_EQ(feed.server->connections(), 0);
}

TEST_F(UpdateCheck, TrialStartedDuringTheDownloadKeepsTheState) {
  test::WebFeedFixture feed;
  auto made = feed.publish(with(feed.built_in_files(), "late.js", "late"), 5000, "ggg");
  State waiting;
  waiting.trial = "4000-waiting";
  // A trial is already waiting with its folder present when the new check starts.
  save_state(*feed.record, waiting);
  fs::create_directories(feed.root / "b" / "4000-waiting");
  std::string late_path = "/desktop-web/f/" + sha256_hex("late") + ".js";
  feed.override_path(late_path, [&] {
    // Setting trial_running from inside the download handler starts the trial while the check is
    // still fetching.
    feed.record->trial_running = true;  // an apply happened meanwhile
    return test::reply(200, {}, "late");
  });
  // The download itself succeeds and is reported as staged.
  EXPECT_EQ(feed.check().text, "staged 5000-ggg (1 new files)");
  // The check still must not replace the waiting trial in the saved state, and its new folder is
  // removed.
  EXPECT_EQ(load_state(feed.root), waiting);
  EXPECT_EQ(folders_in_b(feed.root), std::vector<std::string>{"4000-waiting"});
}

// The page applies the waiting bundle while a check downloads, and confirms it just as the check
// publishes its new bundle: whatever the interleaving, every bundle the state names keeps its
// folder.
TEST_F(UpdateCheck, ConfirmationRacingTheEndOfACheckLosesNoBundle) {
  test::WebFeedFixture feed;
  UpdaterGlobal& record = *feed.record;
  // C starts current and W waiting as the trial; the check stages a third bundle.
  const std::string &C = test::kBundleC, &W = test::kBundleX;
  std::atomic<bool> applied = false, check_done = false;
  std::map<std::string, int> ends;
  // Twenty rounds, each with different page timing, to reach different interleavings.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(feed.root / "b");
    test::make_test_bundle(record, C);
    test::make_test_bundle(record, W);
    save_state(record, {.current = C, .trial = W});
    switch_bundle(record, C, false);
    record.generation = 0;
    applied = check_done = false;
    const std::string late = "late " + std::to_string(i);
    // Version 20000000005000 plus i keeps each round's bundle newer than the last, and the commit
    // varies too.
    auto made = feed.publish(with(feed.built_in_files(), "late.js", late), 20000000005000 + i,
                             "new" + std::to_string(i));
    feed.override_path("/desktop-web/f/" + sha256_hex(late) + ".js", [&record, &applied, late] {
      // The staged bundle W is applied during the download, as the page would do mid-check.
      EXPECT_TRUE(apply_staged_bundle(record, {}));
      applied = true;
      return test::reply(200, {}, late);
    });
    std::thread page([&] {
      while (!applied.load() && !check_done.load()) std::this_thread::yield();
      // If the check ended without reaching the download handler, nothing was applied and there is
      // nothing to confirm.
      if (!applied.load()) return;
      // As soon as the new folder shows, or a varying while after the download.
      for (int spins = (i * 7919) % 20000; spins > 0 && !check_done.load(); --spins) {
        if (fs::exists(feed.root / "b" / made.id)) break;
      }
      // Confirms with generation 1, one above the 0 set before the check, and passes
      // remove_folders so confirmation may prune folders.
      confirm_ready(&record, 1, remove_folders);
    });
    CheckOutcome outcome = feed.check();
    check_done = true;
    page.join();

    ASSERT_EQ(outcome.text, "staged " + made.id + " (1 new files)");
    State after = load_state(feed.root);
    std::vector<std::string> named;
    // Each id the state names must still have its files, whichever side won the race.
    for (const auto& id : {after.current, after.previous, after.trial}) {
      if (!id) continue;
      named.push_back(*id);
      EXPECT_TRUE(bundle_files_present(record, *id)) << *id << " named without its folder";
    }
    std::sort(named.begin(), named.end());
    // Folders must equal exactly the named ids: nothing lost and nothing orphaned.
    EXPECT_EQ(folders_in_b(feed.root), named);
    EXPECT_FALSE(record.trial_running.load());
    // Tallies whether the new bundle survived as the trial or was pruned by the confirmation.
    ++ends[after.trial == made.id ? "new bundle waiting" : "new bundle pruned"];
  }
  // Only prints the tally; the test requires neither end to occur.
  for (const auto& [end, count] : ends) std::printf("%s: %d\n", end.c_str(), count);
}

}  // namespace
}  // namespace brenk::webota
