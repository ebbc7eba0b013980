/*
 * Watches a running trial from its own thread. Once a second it asks the main thread whether the
 * main window is in front, and counts only those seconds. After 90 counted seconds it rolls the
 * trial back and reloads the page. WatchdogParts supplies the record, the app and the tick, so a
 * run can use other slots and clocks.
 */
#include "webota/trial_watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "common/env.h"
#include "host/app_slot.h"
#include "webota/trial.h"

namespace brenk::webota {

bool tick_counts(host::App* app) {
  if (env::switch_on("BRENK_TRIAL_ANY_WINDOW")) return true;
  if (!app) return false;
  // Shared so that the promise lives as long as the queued task does, whichever of the two ends
  // first.
  auto answer = std::make_shared<std::promise<bool>>();
  auto in_front = answer->get_future();
  app->run_on_main([answer, app] {
    auto info = app->window_info("main");
    answer->set_value(info && info->visible && !info->minimized && info->focused);
  });
  try {
    return in_front.get();
  } catch (const std::future_error&) {
    return false;  // the loop dropped the question unanswered
  }
}

void trial_watchdog(const WatchdogParts& parts) {
  std::uint64_t front_s = 0;
  while (front_s < kTrialFrontSeconds) {
    parts.wait_tick();
    UpdaterGlobal* record = parts.record();
    // When a confirmation has taken trial_running, or no record is published, the watchdog stops
    // here without a rollback.
    if (!record || !record->trial_running.load()) return;
    if (tick_counts(parts.app())) ++front_s;
  }
  UpdaterGlobal* record = parts.record();
  if (!record || !roll_back_trial(*record, front_s)) return;
  // The page asks for its new generation when it starts again.
  if (host::App* app = parts.app()) {
    app->run_on_main([app] {
      if (auto view = app->webview("main")) view->evaluate_script("window.location.reload()");
    });
  }
}

void spawn_watchdog_thread() {
  try {
    std::thread([] {
      trial_watchdog({updater_global, host::published_app,
                      [] { std::this_thread::sleep_for(std::chrono::seconds(1)); }});
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::exit(101);
  }
}

}  // namespace brenk::webota
