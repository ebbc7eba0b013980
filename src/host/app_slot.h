// The process-wide application handle, stored once by the set-up step, for work that runs
// outside a page call (background checks, the trial watchdog).
#pragma once

#include "host/app.h"

namespace brenk::host {

// Stores the handle; a second call keeps the first and returns false.
bool publish_app(App& app);
// The stored handle, or null before the set-up step.
App* published_app();

}  // namespace brenk::host
