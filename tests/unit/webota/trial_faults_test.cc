// The program killed at random points while it stages from a real feed, applies, confirms and
// rolls back: after every restart "state.json" parses, the bundle the launch check serves is
// complete, and `current` is still there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "support/web_feed_fixture.h"
#include "webota/bundle_state.h"
#include "webota/trial.h"

namespace brenk::webota {
namespace {

// One run's work on the newest bundle of the feed, a byte to `done`, then idle until the kill.
[[noreturn]] void run_until_killed(UpdaterGlobal& record, const FeedSettings& feed, int round,
                                   int done) {
  check_and_stage(record, feed);
  apply_staged_bundle(record, {});
  if (round % 3 == 2) {
    roll_back_trial(record, 90);
  } else {
    // Deleted in the same process the kill ends (a forked child has no pool threads).
    confirm_ready(&record, record.generation.load(), remove_folders);
  }
  char byte = 1;
  if (write(done, &byte, 1) != 1) _exit(1);
  for (;;) pause();
}

TEST(TrialFaults, KilledAtRandomPointsLosesNothing) {
  test::WebFeedFixture feed;
  UpdaterGlobal& record = *feed.record;
  test::FileSet files = feed.built_in_files();
  // A first bundle, confirmed, so that there is a `current` to lose.
  feed.publish(files, 2000, "first0000");
  ASSERT_FALSE(check_and_stage(record, feed.settings).failed);
  ASSERT_TRUE(apply_staged_bundle(record, {}));
  confirm_ready(&record, record.generation.load());
  ASSERT_TRUE(load_state(record.root).current);

  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 100000);
  const int kills = 220;
  std::map<std::string, int> found;  // where the kills landed, as the restart finds the files
  for (int round = 0; round < kills; ++round) {
    State before = load_state(record.root);
    ++found[!before.trial           ? "no trial"
            : before.trial_launched ? "a trial running"
                                    : "a bundle waiting"];
    // A restart: a fresh record, the launch check, and the choice served.
    auto restarted = std::make_shared<UpdaterGlobal>(record.root, feed.embedded);
    LaunchChoice choice = launch_check(*restarted);
    ASSERT_TRUE(parse_state(test::read_file(record.root / kStateFile))) << "round " << round;
    State state = load_state(record.root);
    ASSERT_TRUE(state.current) << "round " << round << ": " << state_text(state);
    ASSERT_TRUE(choice.pick) << "round " << round;
    ASSERT_TRUE(bundle_is_complete(*restarted, *choice.pick)) << "round " << round;

    // The next run: the record as the launch left it, and a newer bundle in the feed.
    files["round.txt"] = std::to_string(round);
    feed.publish(files, 3000 + round, "round" + std::to_string(round));
    switch_bundle(record, choice.pick, false);
    record.trial_running = choice.trial;
    record.check_running = false;
    record.generation = 0;
    int done[2];
    ASSERT_EQ(pipe2(done, O_NONBLOCK), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_until_killed(record, feed.settings, round, done[1]);
    close(done[1]);
    usleep(delay_us(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
    char byte = 0;
    if (read(done[0], &byte, 1) == 1) ++found["killed after the run's work was done"];
    close(done[0]);
  }
  for (const auto& [where, count] : found) std::printf("%s: %d\n", where.c_str(), count);
}

}  // namespace
}  // namespace brenk::webota
