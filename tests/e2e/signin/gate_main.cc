// The sign-in gate of the page in the real web view under Xvfb: through the real host and
// dispatcher it opens; with stand-in channels, versions before 1.1.4, a false or failing
// readiness and a failing version query keep it shut. Exit status 0 when all passed.
#include <cstdio>

#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>gate</title>
<button id="b">Google</button>
<script type="module">
import { desktopSignInGate, installDesktopSignIn } from "/signin.js";
const results = {};
const fake = (version, ready) => ({
  invoke: async (name) => {
    if (name === "plugin:app|version") { if (version instanceof Error) throw version; return version; }
    if (name === "google_desktop_ready") { if (ready instanceof Error) throw ready; return ready; }
    throw "Command " + name + " not found";
  },
});
async function expectGate(name, channel, open) {
  try { results[name] = (await desktopSignInGate(channel)) === open ? true : "wrong"; }
  catch (e) { results[name] = "threw " + e; }
}
await expectGate("real_shell_opens", window.__BRENK_IPC__, true);
await expectGate("1.1.4_opens", fake("1.1.4", true), true);
await expectGate("1.10.0_opens", fake("1.10.0", true), true);
await expectGate("2.0_opens", fake("2.0", true), true);
await expectGate("1.1.3_shut", fake("1.1.3", true), false);
await expectGate("1.1_shut", fake("1.1", true), false);
await expectGate("0.9.9_shut", fake("0.9.9", true), false);
await expectGate("ready_false_shut", fake("1.2.0", false), false);
await expectGate("ready_not_true_shut", fake("1.2.0", "true"), false);
await expectGate("ready_error_shut", fake("1.2.0", new Error("Command google_desktop_ready not found")), false);
await expectGate("version_error_shut", fake(new Error("denied"), true), false);
// The button through the real shell: shown, and a click answers with the shell's sign-in.
const button = document.getElementById("b");
let said;
const outcome = new Promise((resolve) => (said = resolve));
await installDesktopSignIn(button, { onToken: (t) => said("token " + t), onError: (e) => said("error " + e) });
results.button_shown = button.hidden === false ? true : "hidden";
button.click();
const answer = await outcome;
results.click_runs_the_sign_in = answer === "error stand-in sign-in" ? true : answer;
await window.__BRENK_IPC__.invoke("report", results);
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  test::PageRun run;
  run.label = "gate";
  run.files["/index.html"] = kPage;
  run.files["/signin.js"] = test::read_file(argv[1]);
  run.data_dir = std::filesystem::path(argv[2]) / "data";
  // The real dispatcher, but a sign-in that answers at once instead of opening a browser.
  run.invoke = [](host::CommandRequest&& req) {
    if (req.name == "google_desktop_sign_in") {
      req.responder.respond(host::error_answer("stand-in sign-in"));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  bool ok = test::all_checks_passed("gate", test::run_page(std::move(run)));
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
