/*
 * Tests the trial watchdog: the environment switch that makes every tick count, a rollback after
 * ninety counted seconds in front together with a page reload and one log line, an early end once
 * the page confirms, and no counting without an application handle. Each run starts from the trial
 * set up by record_on_trial. The tick callback given to trial_watchdog stands for one second and
 * lets a test change the focus or the trial as time passes.
 */
#include "webota/trial_watchdog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
#include "support/trial_fixture.h"
#include "webota/bundle_state.h"
#include "webota/launch_log.h"
#include "webota/trial.h"

namespace brenk::webota {
namespace {

namespace fs = std::filesystem;

const std::string &C = test::kBundleC, &X = test::kBundleX;

// `current` C complete, and X made active on trial at generation 3.
webota::UpdaterGlobal& record_on_trial() {
  webota::UpdaterGlobal& record = test::emptied_published_record();
  test::make_test_bundle(record, C);
  test::make_test_bundle(record, X);
  save_state(record, {.current = C, .trial = X, .trial_launched = true});
  switch_bundle(record, X, true);
  record.generation = 3;
  record.trial_running = true;
  return record;
}

// Sets or clears BRENK_TRIAL_ANY_WINDOW for one scope and always clears it when the scope ends, so
// that no later test sees it.
struct EnvSwitch {
  explicit EnvSwitch(const char* value) {
    if (value) {
      setenv("BRENK_TRIAL_ANY_WINDOW", value, 1);
    } else {
      unsetenv("BRENK_TRIAL_ANY_WINDOW");
    }
  }
  ~EnvSwitch() { unsetenv("BRENK_TRIAL_ANY_WINDOW"); }
};

TEST(TrialWatchdog, AnyWindowSwitchCountsEveryTickOnlyWhenExactlyOne) {
  // Only the exact string "1" turns the switch on; a trailing space, other words, an empty string
  // and an unset variable all leave it off.
  const std::pair<const char*, bool> cases[] = {{"1", true},   {"true", false}, {"yes", false},
                                                {"1 ", false}, {"", false},     {nullptr, false}};
  for (const auto& [value, counts] : cases) {
    EnvSwitch env(value);
    // With no application handle, a tick counts only when the switch is on.
    EXPECT_EQ(tick_counts(nullptr), counts) << (value ? value : "(unset)");
  }
}

TEST(TrialWatchdog, RollsBackAfterNinetyCountedSecondsAndReloads) {
  EnvSwitch env(nullptr);
  UpdaterGlobal& record = record_on_trial();
  auto config = config::make_built_in_config();
  host::HostBuilder builder;
  host::headless::HeadlessApp app(std::move(builder), config, nullptr);
  app.focused = false;

  // The first 40 seconds the window is in the background; then it comes to the front.
  int ticks = 0;
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    trial_watchdog({updater_global, [&]() -> host::App* { return &app; },
                    [&] {
                      // The first 40 ticks happen out of focus and do not count; from the 41st
                      // tick on they count, so ninety counted ticks make 130 in all.
                      if (++ticks == 41) app.focused = true;
                    }});
    ended = true;
  });
  // The watchdog runs on its own thread while this thread pumps the app, for at most 60 seconds,
  // until the watchdog has ended.
  ASSERT_TRUE(app.pump_until([&] { return ended.load(); }, std::chrono::seconds(60)));
  watchdog.join();
  app.pump();

  EXPECT_EQ(ticks, 40 + 90);
  EXPECT_FALSE(record.trial_running.load());
  EXPECT_EQ(load_state(record.root),
            (State{.current = C,
                   .bad = {X},
                   .last_bad_reason = X + ": no start signal within 90s in front"}));
  // The rollback raises the generation from 3 to 4, so a page carrying generation 3 is stale from
  // then on.
  EXPECT_EQ(record.generation.load(), 4u);
  EXPECT_EQ(record.active_id(), C);
  EXPECT_EQ(app.fake_webview().scripts(), std::vector<std::string>{"window.location.reload()"});
  auto log = read_log(record.root, 10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["ev"], "watchdog_bad");
  EXPECT_EQ(log[0]["d"], (host::Json{{"front_s", 90}}));
}

TEST(TrialWatchdog, EndsWithoutRollbackOnceTheTrialIsConfirmed) {
  EnvSwitch env("1");
  UpdaterGlobal& record = record_on_trial();
  int ticks = 0;
  trial_watchdog({updater_global, [] { return nullptr; },
                  [&] {
                    // The page confirms after 89 counted seconds.
                    if (++ticks == 90) confirm_ready(&record, 3);
                  }});
  EXPECT_EQ(ticks, 90);
  EXPECT_EQ(load_state(record.root), (State{.current = X, .previous = C}));
  EXPECT_EQ(record.generation.load(), 3u);
  EXPECT_EQ(record.active_id(), X);
}

TEST(TrialWatchdog, NoWindowNoCount) {
  EnvSwitch env(nullptr);
  UpdaterGlobal& record = record_on_trial();
  int ticks = 0;
  // Without an application handle no second counts; the run ends when the trial does.
  trial_watchdog({updater_global, [] { return nullptr; },
                  [&] {
                    // Without the switch and without an app no tick counts, so the trial is still
                    // running after 200 ticks; clearing the flag is what ends the loop.
                    if (++ticks == 200) record.trial_running = false;
                  }});
  EXPECT_EQ(ticks, 200);
  EXPECT_EQ(load_state(record.root), (State{.current = C, .trial = X, .trial_launched = true}));
}

}  // namespace
}  // namespace brenk::webota
