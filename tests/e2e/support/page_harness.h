// Runs a test page from memory in the real window (GTK + WebKitGTK, under Xvfb) until the page
// calls the "report" command, and hands back what it reported.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/built_in_config.h"
#include "host/backend.h"
#include "host/gtk/gtk_backend.h"

namespace brenk::test {

struct PageRun {
  // Names the run in printed lines and in the time-out message.
  std::string label = "page";
  // Page files by path; "/index.html" is the page itself.
  std::map<std::string, std::string, std::less<>> files;
  // Opened instead of the window's own page when set (with a query, e.g. "/index.html?x=1").
  std::string start_path;
  std::filesystem::path data_dir;
  // The run's invoke key; a fresh one when empty.
  std::string invoke_key;
  // Makes the "ipc" scheme fail every call, so the page must use the script-message channel.
  bool ipc_scheme_fails = false;
  // Makes the script-message channel fail every call, so the page must use the "ipc" scheme.
  bool message_channel_fails = false;
  // Makes the "ipc" scheme lose every call it takes (see host::SchemeLoss).
  host::SchemeLoss ipc_scheme_loss = host::SchemeLoss::None;
  // False leaves the web-process extension out: large answers then come over the scheme.
  bool web_extension = true;
  // A server certificate (PEM file) and host the web view itself accepts.
  std::pair<std::filesystem::path, std::string> trusted_certificate;
  config::BuiltInConfig config = config::make_built_in_config();
  std::vector<host::Plugin> plugins;
  // Every command but "report"; false for an unknown name. Defaults to the shell's dispatcher.
  std::function<bool(host::CommandRequest&&)> invoke;
  // The menu bar and its own items; none by default.
  std::function<host::Menu(host::App&)> build_menu;
  std::function<void(host::App&, const std::string&)> on_menu_event;
  // A page that has not reported by then ends the process with status 2: a hung web view must not
  // hang the test run.
  std::chrono::seconds timeout{60};
};

// The report's argument.
host::Json run_page(PageRun run);

// A run of the page `index_html` (opened with the query "?base=<base>") that imports the page's
// fetch wrapper, `net_js`, as "/net.js", against the service at `base`.
PageRun service_page_run(std::string label, const std::string& base, std::string index_html,
                         std::string net_js);

// Prints one "<label> <check>: ok" line per entry of a report of named checks; true when the
// report is a non-empty object and every check is `true`.
bool all_checks_passed(const std::string& label, const host::Json& report);

// Answers a call with its own argument, bytes or JSON.
void echo(host::CommandRequest&& req);

}  // namespace brenk::test
