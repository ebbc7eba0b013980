/*
 * Drives the trial functions (launch check, applying a staged bundle, confirmation, rollback,
 * folder switching and pruning) against the emptied published record. After each scenario the
 * tests compare the saved state, the served folder list, the folders under "b", the generation,
 * the trial flag and the logged events. A table of cases runs an optional launch check and then a
 * list of steps. Separate tests cover how many folders a switch keeps, how the ready command
 * checks its argument, how pruned folders are handed to a remover instead of being deleted in
 * place, and a race between confirmation and rollback.
 */
#include "webota/trial.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <thread>

#include "support/call.h"
#include "support/temp_dir.h"
#include "support/trial_fixture.h"
#include "webota/launch_log.h"

namespace brenk::webota {
namespace {

using host::Json;
namespace fs = std::filesystem;

using test::emptied_published_record;
using test::make_test_bundle;

// Lists the folder names under root/b in sorted order, including the dot-prefixed names of folders
// taken out for deletion; when "b" does not exist it gives an empty list.
std::vector<std::string> bundle_folders(const UpdaterGlobal& record) {
  std::vector<std::string> names;
  if (!fs::exists(record.root / "b")) return names;
  for (const auto& e : fs::directory_iterator(record.root / "b"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the served list under a shared hold on folders_lock and keeps its order, because the cases
// expect the active bundle first and the earlier folders after it.
std::vector<std::string> served(const UpdaterGlobal& record) {
  std::shared_lock lock(record.folders_lock);
  std::vector<std::string> names;
  for (const auto& f : record.folders) names.push_back(f.filename().string());
  return names;
}

// Events written since the record was emptied: "ev" plus the compact detail.
std::vector<std::string> events(const UpdaterGlobal& record) {
  // Reads up to kLogMaxRead records and turns each into "ev", a space and the compact dump of "d",
  // such as ready {"trial":false}.
  std::vector<std::string> out;
  for (const auto& r : read_log(record.root, kLogMaxRead))
    out.push_back(r["ev"].get<std::string>() + " " + r["d"].dump());
  return out;
}

// Short names for the fixture's current, previous, staged and bad bundle ids.
const std::string &C = test::kBundleC, &P = test::kBundleP, &X = test::kBundleX,
                  &Y = test::kBundleY;

struct Case {
  const char* name;
  // The state saved before the case runs; the "first start" case saves none.
  State before;
  std::vector<std::string> complete, incomplete;  // bundle folders made beforehand
  bool start_with_launch;  // a launch check first (else `before` is served as a running trial)
  std::vector<std::string> steps;  // "apply", "ready <gen>"
  // What each apply and ready step returned, in order: apply gives a boolean, and ready gives the
  // served id or a message.
  std::vector<Json> answers;
  State after;
  std::optional<std::string> active;
  std::vector<std::string> folders;  // served, in order
  std::vector<std::string> on_disk;  // under "b"
  // The generation expected at the end; it starts at 0 and goes up to 1 after a successful apply.
  std::uint64_t gen;
  bool trial_running;
  std::vector<std::string> logged;  // besides the launch line
};

// The reason recorded for a trial that was launched and never confirmed: the id followed by
// kQuitBeforeReady.
std::string quit_reason(const std::string& id) { return id + kQuitBeforeReady; }

// Deletes at once what a confirmation's prune handed over, once it is sure that the folders
// were taken out of "b" under hidden names while the lock was held and that the lock is free.
RemoveFolders remove_now(UpdaterGlobal& record) {
  // try_lock succeeds only if the confirmation released state_lock before it called the remover;
  // each folder handed over must sit directly under "b" with a dot-prefixed name.
  return [&record](std::vector<fs::path> doomed) {
    EXPECT_TRUE(record.state_lock.try_lock()) << "deletion waited for under state_lock";
    record.state_lock.unlock();
    for (const auto& folder : doomed) {
      EXPECT_EQ(folder.parent_path(), record.root / "b");
      EXPECT_TRUE(folder.filename().string().starts_with(".")) << folder;
    }
    remove_folders(doomed);
  };
}

TEST(Trial, StateTransitions) {
  // The bad ids "1-bad" to "20-bad". last_twenty drops "1-bad" and appends X, which is the list
  // the 21st bad bundle must leave: twenty entries, with the oldest dropped first.
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(std::to_string(i) + "-bad");
  std::vector<std::string> last_twenty(twenty.begin() + 1, twenty.end());
  last_twenty.push_back(X);

  // In "apply twice", the first apply answers true, raises the generation to 1 and serves X ahead
  // of C, while the second apply answers false. In "stale ready", a page generation of 0 against 1
  // answers "stale page" and changes no state.
  const Case cases[] = {
      {.name = "first start", .incomplete = {"5-left"}, .start_with_launch = true, .on_disk = {}},
      {.name = "staged at start",
       .before = {.current = C, .trial = X},
       .complete = {C, X},
       .start_with_launch = true,
       .after = {.current = C, .trial = X, .trial_launched = true},
       .active = X,
       .folders = {X},
       .on_disk = {C, X},
       .trial_running = true},
      {.name = "quit before ready",
       .before = {.current = C, .previous = P, .trial = X, .trial_launched = true},
       .complete = {C, P, X},
       .start_with_launch = true,
       .after = {.current = C, .previous = P, .bad = {X}, .last_bad_reason = quit_reason(X)},
       .active = C,
       .folders = {C},
       .on_disk = {C, P, X}},
      {.name = "staged bundle lost a file",
       .before = {.current = C, .trial = X},
       .complete = {C},
       .incomplete = {X},
       .start_with_launch = true,
       .after = {.current = C},
       .active = C,
       .folders = {C},
       .on_disk = {C, X}},
      {.name = "current incomplete, previous complete",
       .before = {.current = C, .previous = P},
       .complete = {P},
       .incomplete = {C},
       .start_with_launch = true,
       .after = {.current = C, .previous = P},
       .active = P,
       .folders = {P},
       .on_disk = {C, P}},
      {.name = "nothing usable clears current and previous and prunes",
       .before = {.current = C, .previous = P, .bad = {Y}},
       .incomplete = {C, Y},
       .start_with_launch = true,
       .after = {.bad = {Y}},
       .on_disk = {}},
      {.name = "apply twice",
       .before = {.current = C, .trial = X},
       .complete = {C, X},
       .start_with_launch = false,
       .steps = {"launch-skip-trial", "apply", "apply"},
       .answers = {true, false},
       .after = {.current = C, .trial = X, .trial_launched = true},
       .active = X,
       .folders = {X, C},
       .on_disk = {C, X},
       .gen = 1,
       .trial_running = true,
       .logged = {"apply {\"set\":\"" + X + "\"}"}},
      {.name = "apply of an incomplete staged bundle",
       .before = {.current = C, .trial = X},
       .complete = {C},
       .incomplete = {X},
       .start_with_launch = false,
       .steps = {"launch-skip-trial", "apply"},
       .answers = {false},
       .after = {.current = C, .trial = X},
       .active = C,
       .folders = {C},
       .on_disk = {C, X}},
      {.name = "stale ready",
       .before = {.current = C, .trial = X},
       .complete = {C, X},
       .start_with_launch = false,
       .steps = {"launch-skip-trial", "apply", "ready 0"},
       .answers = {true, "stale page"},
       .after = {.current = C, .trial = X, .trial_launched = true},
       .active = X,
       .folders = {X, C},
       .on_disk = {C, X},
       .gen = 1,
       .trial_running = true,
       .logged = {"apply {\"set\":\"" + X + "\"}", "ready_stale {\"page_gen\":0}"}},
      {.name = "confirmation and prune",
       .before = {.current = C, .previous = P, .trial = X},
       .complete = {C, P, X},
       .incomplete = {"4000-junk"},
       .start_with_launch = true,
       .steps = {"ready 0"},
       .answers = {X},
       .after = {.current = X, .previous = C},
       .active = X,
       .folders = {X},
       .on_disk = {C, X},
       .logged = {"ready {\"trial\":true}"}},
      {.name = "ready without a trial changes nothing",
       .before = {.current = C},
       .complete = {C},
       .start_with_launch = true,
       .steps = {"ready 0", "apply"},
       .answers = {C, false},
       .after = {.current = C},
       .active = C,
       .folders = {C},
       .on_disk = {C},
       .logged = {"ready {\"trial\":false}"}},
      {.name = "confirmed bundle lost a file",
       .before = {.current = C, .trial = X},
       .complete = {C, X},
       .start_with_launch = true,
       .steps = {"remove app.js", "ready 0"},
       .answers = {X},
       .after = {.current = C},
       .active = X,
       .folders = {X},
       .on_disk = {C, X},
       .logged = {"ready {\"trial\":true}", "ready_incomplete {\"set\":\"" + X + "\"}"}},
      {.name = "21 bad bundles",
       .before = {.current = C, .trial = X, .trial_launched = true, .bad = twenty},
       .complete = {C, X},
       .start_with_launch = true,
       .after = {.current = C, .bad = last_twenty, .last_bad_reason = quit_reason(X)},
       .active = C,
       .folders = {C},
       .on_disk = {C, X}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared published record, cleared again for each case, so no state or folder is carried
    // over from the previous case.
    UpdaterGlobal& record = emptied_published_record();
    for (const auto& id : c.complete) make_test_bundle(record, id);
    for (const auto& id : c.incomplete) make_test_bundle(record, id, false);
    // "first start" has no state file at all, so the launch sees only the incomplete "5-left",
    // which it prunes, and nothing is left on disk.
    if (c.name != std::string("first start")) save_state(record, c.before);

    std::vector<std::string> expected_log;
    if (c.start_with_launch) {
      LaunchChoice choice = launch_check(record, remove_folders);
      // When the launch takes up a staged trial that had not yet been launched, it picks the
      // trial; in every other case it picks the bundle that ends up active.
      EXPECT_EQ(choice.pick, c.before.trial && !c.before.trial_launched && c.after.trial_launched
                                 ? c.before.trial
                                 : c.active);
    }
    int watchdogs = 0;
    std::vector<Json> answers;
    for (const auto& step : c.steps) {
      if (step == "launch-skip-trial") {
        // The staged bundle arrives during the run: serve current as the launch would.
        switch_bundle(record, c.before.current, false);
      } else if (step == "apply") {
        answers.push_back(apply_staged_bundle(record, [&] { ++watchdogs; }));
      } else if (step == "remove app.js") {
        fs::remove(record.root / "b" / X / "app.js");
      } else if (step.starts_with("ready ")) {
        // The number after "ready " is the page generation sent with the confirmation; the remover
        // checks that the prune happened outside state_lock.
        answers.push_back(confirm_ready(&record, std::stoull(step.substr(6)), remove_now(record)));
      }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(load_state(record.root), c.after);
    EXPECT_EQ(record.active_id(), c.active);
    EXPECT_EQ(served(record), c.folders);
    std::vector<std::string> on_disk = c.on_disk;
    std::sort(on_disk.begin(), on_disk.end());
    EXPECT_EQ(bundle_folders(record), on_disk);
    EXPECT_EQ(record.generation.load(), c.gen);
    EXPECT_EQ(record.trial_running.load(), c.trial_running);
    // The watchdog callback runs once for each apply that answered true and never for one that
    // answered false.
    EXPECT_EQ(watchdogs, std::count(c.answers.begin(), c.answers.end(), Json(true)));
    EXPECT_EQ(events(record), c.logged);
  }
}

TEST(Trial, SwitchBundleKeepsAtMostThreeEarlierFoldersWhenAsked) {
  UpdaterGlobal& record = emptied_published_record();
  // Traced: [1-a], [2-b,1-a], [3-c,2-b,1-a]; the repeated 2-b moves to the front as [2-b,3-c,1-a],
  // and 4-d pushes out 1-a to give [4-d,2-b,3-c].
  for (const char* id : {"1-a", "2-b", "3-c", "2-b", "4-d"}) switch_bundle(record, id, true);
  EXPECT_EQ(served(record), (std::vector<std::string>{"4-d", "2-b", "3-c"}));
  EXPECT_EQ(record.active_id(), "4-d");
  // With keep false, only the new bundle stays in the list.
  switch_bundle(record, "5-e", false);
  EXPECT_EQ(served(record), std::vector<std::string>{"5-e"});
  // Switching to no bundle while keeping leaves the served list as it was, but no id is active.
  switch_bundle(record, std::nullopt, true);
  EXPECT_EQ(served(record), std::vector<std::string>{"5-e"});
  EXPECT_EQ(record.active_id(), std::nullopt);
}

TEST(Trial, ReadyRefusesAnInvalidGenerationAndWritesNothing) {
  UpdaterGlobal& record = emptied_published_record();
  // A missing gen, a negative, a fractional, a string and a null gen are each answered with an
  // error.
  for (const Json& body : {Json::object(), Json{{"gen", -1}}, Json{{"gen", 1.5}},
                           Json{{"gen", "0"}}, Json{{"gen", nullptr}}}) {
    auto answer = test::call("web_ready", body);
    EXPECT_TRUE(std::holds_alternative<host::ErrorAnswer>(answer)) << body.dump();
  }
  // With no trial running, gen 0 answers "built-in"; the single logged event shows that the
  // refused calls logged nothing.
  auto answer = test::call("web_ready", Json{{"gen", 0}});
  ASSERT_TRUE(std::holds_alternative<Json>(answer));
  EXPECT_EQ(std::get<Json>(answer), "built-in");
  EXPECT_EQ(events(record), std::vector<std::string>{"ready {\"trial\":false}"});
}

// The folders a confirmation prunes leave "b" before it answers; their deletion is left to the
// caller's remover, and one that never finishes (the program ended) leaves only what the next
// prune removes.
TEST(Trial, ConfirmationTakesPrunedFoldersOutAndLeavesTheirDeletion) {
  UpdaterGlobal& record = emptied_published_record();
  for (const auto& id : {C, P, X}) make_test_bundle(record, id);
  save_state(record, {.current = C, .previous = P, .trial = X});
  launch_check(record);

  std::vector<fs::path> handed_over;
  // The remover only records what it is given, so the test can see the folders after the
  // confirmation has returned.
  EXPECT_EQ(confirm_ready(&record, 0, [&](std::vector<fs::path> doomed) { handed_over = doomed; }),
            X);
  EXPECT_EQ(load_state(record.root), (State{.current = X, .previous = C}));
  ASSERT_EQ(handed_over.size(), 1u);
  EXPECT_EQ(handed_over[0].parent_path(), record.root / "b");
  EXPECT_TRUE(fs::exists(handed_over[0] / "app.js"));  // not deleted by the confirmation
  // C, X and the hidden name that P was moved to when it was taken out of "b".
  std::vector<std::string> left = {C, X, handed_over[0].filename().string()};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(bundle_folders(record), left);

  // A later prune deletes the hidden folder that a remover never finished.
  prune_bundles(record, load_state(record.root));
  EXPECT_EQ(bundle_folders(record), (std::vector<std::string>{C, X}));
}

// A start with no usable bundle left takes every folder out of "b" and leaves their deletion to
// the remover, so that old bundles do not hold the window back.
TEST(Trial, LaunchWithNothingUsableLeavesTheDeletionToTheRemover) {
  UpdaterGlobal& record = emptied_published_record();
  make_test_bundle(record, C, false);
  make_test_bundle(record, P, false);
  save_state(record, {.current = C, .previous = P});

  std::vector<fs::path> handed_over;
  LaunchChoice choice =
      launch_check(record, [&](std::vector<fs::path> doomed) { handed_over = doomed; });
  // With both bundles incomplete, nothing is picked and the state goes back to empty.
  EXPECT_FALSE(choice.pick);
  EXPECT_EQ(load_state(record.root), State{});
  ASSERT_EQ(handed_over.size(), 2u);
  for (const auto& folder : handed_over) {
    EXPECT_EQ(folder.parent_path(), record.root / "b");
    EXPECT_TRUE(fs::exists(folder));  // not deleted by the launch itself
  }
  remove_folders(handed_over);
  EXPECT_EQ(bundle_folders(record), std::vector<std::string>{});

  // The launch's own remover works on the blocking pool; a generous wait, no speed asserted.
  make_test_bundle(record, C, false);
  // With the default remover, deletion runs on the blocking pool, so the loop below polls for at
  // most 6000 × 10 ms, which is 60 seconds.
  launch_check(record);
  for (int i = 0; i < 6000 && !bundle_folders(record).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(bundle_folders(record), std::vector<std::string>{});
}

// The command: it answers, and the previous bundle goes afterwards on another thread.
TEST(Trial, ReadyCommandDeletesThePrunedBundleAfterAnswering) {
  UpdaterGlobal& record = emptied_published_record();
  for (const auto& id : {C, P, X}) make_test_bundle(record, id);
  save_state(record, {.current = C, .previous = P, .trial = X});
  launch_check(record);
  auto answer = test::call("web_ready", Json{{"gen", 0}});
  ASSERT_TRUE(std::holds_alternative<Json>(answer));
  EXPECT_EQ(std::get<Json>(answer), X);
  // P's own name is already gone when the command answers; its hidden copy may still exist until
  // the pool deletes it.
  EXPECT_FALSE(fs::exists(record.root / "b" / P));
  // A generous wait for the blocking pool on a loaded machine; no speed is asserted.
  for (int i = 0; i < 6000 && bundle_folders(record).size() > 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(bundle_folders(record), (std::vector<std::string>{C, X}));
}

// A confirmation and a watchdog rollback started together: exactly one of them acts.
TEST(Trial, ConfirmationAndRollbackRaceExactlyOneActs) {
  int confirmed = 0, rolled_back = 0;
  for (int i = 0; i < 200; ++i) {
    UpdaterGlobal& record = emptied_published_record();
    make_test_bundle(record, C);
    make_test_bundle(record, X);
    // The state after a launch that took X up as a trial, served at generation 7, so that the
    // confirmation below names the current generation.
    save_state(record, {.current = C, .trial = X, .trial_launched = true});
    switch_bundle(record, X, true);
    record.trial_running = true;
    record.generation = 7;

    std::barrier start(2);
    bool rollback_acted = false;
    std::string answer;
    // A varying head start for one side or the other, so that each wins some of the rounds.
    auto pause = [](int spins) {
      for (volatile int k = 0; k < spins; k = k + 1) {
      }
    };
    // A different head start each round; odd rounds delay the rollback and even rounds delay the
    // confirmation.
    int spins = (i * 7919) % 200000;
    std::thread watchdog([&] {
      start.arrive_and_wait();
      if (i % 2) pause(spins);
      rollback_acted = roll_back_trial(record, 90);
    });
    start.arrive_and_wait();
    if (i % 2 == 0) pause(spins);
    answer = confirm_ready(&record, 7);
    watchdog.join();

    State after = load_state(record.root);
    EXPECT_FALSE(record.trial_running.load());
    EXPECT_FALSE(after.trial);
    // The rollback restores C and raises the generation from 7 to 8; a winning confirmation leaves
    // it at 7.
    if (rollback_acted) {
      ++rolled_back;
      ASSERT_EQ(after, (State{.current = C,
                              .bad = {X},
                              .last_bad_reason = X + ": no start signal within 90s in front"}));
      EXPECT_EQ(record.active_id(), C);
      EXPECT_EQ(record.generation.load(), 8u);
    } else {
      ++confirmed;
      ASSERT_EQ(after, (State{.current = X, .previous = C}));
      EXPECT_EQ(record.active_id(), X);
      EXPECT_EQ(record.generation.load(), 7u);
    }
  }
  // The split is printed and not asserted, since which side wins a round depends on timing.
  std::printf("confirmed %d, rolled back %d\n", confirmed, rolled_back);
}

}  // namespace
}  // namespace brenk::webota
