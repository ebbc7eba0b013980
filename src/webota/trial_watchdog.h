// The trial watchdog: counts the seconds the main window is in front while a trial runs, and
// rolls the trial back once 90 have passed without a confirmation.
#pragma once

#include <cstdint>
#include <functional>

#include "host/app.h"
#include "webota/updater_global.h"

namespace brenk::webota {

inline constexpr std::uint64_t kTrialFrontSeconds = 90;

// What one watchdog run uses; the thread's run takes the process's slots and real seconds.
struct WatchdogParts {
  std::function<UpdaterGlobal*()> record;
  std::function<host::App*()> app;
  std::function<void()> wait_tick;  // one second
};

// Whether this second counts: with BRENK_TRIAL_ANY_WINDOW "1" always, else when the main window
// is visible, not minimised and focused. Asks the main thread and waits for its answer.
bool tick_counts(host::App* app);
// Counts until 90 or until no trial runs; then rolls back and reloads the main window.
void trial_watchdog(const WatchdogParts& parts);
// Runs trial_watchdog on a detached thread of its own; the process stops when none can start.
void spawn_watchdog_thread();

}  // namespace brenk::webota
