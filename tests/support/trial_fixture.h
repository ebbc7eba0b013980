// Bundle folders as the update check leaves them, in the process's one published updater record,
// for the tests of trials, confirmations and rollbacks.
#pragma once

#include <ostream>
#include <string>

#include "webota/bundle_state.h"
#include "webota/updater_global.h"

namespace brenk::test {

// Bundle ids built later than any built-in files a test process may have published.
inline const std::string kBundleC = "20000000001000-cccc";
inline const std::string kBundleP = "20000000000900-pppp";
inline const std::string kBundleX = "20000000002000-xxxx";
inline const std::string kBundleY = "20000000003000-yyyy";

// The published record, emptied: no files under its root, nothing served, no trial, gen 0.
webota::UpdaterGlobal& emptied_published_record();
// "b/<id>" with its manifest copy listing "index.html" and "app.js"; `complete` false leaves
// "app.js" out.
void make_test_bundle(const webota::UpdaterGlobal& record, const std::string& id,
                      bool complete = true);

}  // namespace brenk::test

namespace brenk::webota {
// Failed comparisons show the state as "state.json" holds it.
inline void PrintTo(const State& state, std::ostream* os) { *os << state_text(state); }
}  // namespace brenk::webota
