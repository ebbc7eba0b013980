// The exit command with the page's print dialog open, in the real window under Xvfb: the process
// ends at once with the asked code, though the dialog's own loop still runs, and the window state
// is saved first. Exit status 0 when it did.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/access_rules.h"
#include "e2e/support/page_harness.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;

constexpr int kAskedCode = 7;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>print</title>
<body><script type="module">
const ipc = window.__BRENK_IPC__;
await ipc.invoke("print_page");
let open = false;
for (let i = 0; i < 300 && !open; i++) {
  open = await ipc.invoke("print_dialog_open");
  if (!open) await new Promise((r) => setTimeout(r, 100));
}
if (open) await ipc.invoke("plugin:process|exit", { code: 7 });
// Reached only when the dialog never opened, or the exit did not end the process.
await ipc.invoke("report", { print_dialog: open, ended: false });
</script>)HTML";

// Whether a modal dialog shows (the print dialog: the page opens no other).
bool modal_dialog_shows() {
  GList* all = gtk_window_list_toplevels();
  bool shows = false;
  for (GList* w = all; w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    shows = shows || (GTK_IS_DIALOG(window) && gtk_window_get_modal(window) &&
                      gtk_widget_get_visible(GTK_WIDGET(window)));
  }
  g_list_free(all);
  return shows;
}

[[noreturn]] void run_page_in_child(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  config::AccessRules rules = config::access_rules();
  rules.allowed["plugin:process|exit"] = rules.allowed.at("plugin:process|restart");
  test::PageRun run;
  run.label = "print-exit";
  run.timeout = std::chrono::seconds(40);
  run.config.access = &rules;
  run.files["/index.html"] = kPage;
  run.data_dir = home / "data";
  for (auto& plugin : shell::make_plugins()) {
    if (plugin.name == "process" || plugin.name == "window-state")
      run.plugins.push_back(std::move(plugin));
  }
  run.invoke = [](host::CommandRequest&& req) {
    if (req.name == "print_dialog_open") {
      req.responder.respond(host::Json(modal_dialog_shows()));
      return true;
    }
    return shell::invoke_handler(std::move(req));
  };
  std::printf("print-exit report: %s\n", test::run_page(std::move(run)).dump().c_str());
  std::fflush(stdout);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto home = std::filesystem::path(argv[argc - 1]) / "home";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // The page runs in a child, so that how it ends can be seen here.
  pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) run_page_in_child(home);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return 2;
  bool code = WIFEXITED(status) && WEXITSTATUS(status) == kAskedCode;
  std::printf("print-exit ended with the asked code: %s (status %d)\n", code ? "ok" : "no", status);
  // The window-state plugin saved the window as the process ended.
  bool saved = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    saved = saved || entry.path().filename() == ".window-state.json";
  }
  std::printf("print-exit window state saved: %s\n", saved ? "ok" : "no");
  std::printf("%s\n", code && saved ? "PASS" : "FAIL");
  return code && saved ? 0 : 1;
}
