/*
 * Runs one test page in the GTK backend until the page calls "report", and returns that call's
 * argument. run_page moves the run's files into an in-memory asset provider and copies its
 * channel, certificate and path options into GtkOptions. It wraps the caller's invoke, or the
 * shell dispatcher, so that "report" is caught first: the argument is stored, answered with null,
 * and the app is told to exit, which ends the blocking backend run. A Watchdog lives exactly as
 * long as that run and ends the process with status 2 if the time-out passes first.
 */
#include "e2e/support/page_harness.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "host/app_slot.h"
#include "host/gtk/gtk_backend.h"
#include "host/headless/memory_assets.h"
#include "shell/dispatcher.h"

namespace brenk::test {
namespace {

// Ends the process when the run outlives its time; disarmed when the run returns.
class Watchdog {
 public:
  Watchdog(std::string label, std::chrono::seconds timeout)
      : thread_([this, label = std::move(label), timeout] {
          std::unique_lock lock(mutex_);
          // The predicate form returns true only when done_ was set within the timeout, and it
          // ignores spurious wake-ups; in that case the thread just returns.
          if (cv_.wait_for(lock, timeout, [this] { return done_; })) return;
          std::fprintf(stderr, "%s: no report within %lld s\n", label.c_str(),
                       static_cast<long long>(timeout.count()));
          // std::_Exit skips destructors and atexit handlers, so the process ends even while the
          // main thread is stuck in the GTK loop.
          std::_Exit(2);
        }) {}
  // done_ is set under the lock before notifying, so the waiting thread cannot miss it between
  // checking the predicate and sleeping. join keeps the thread from outliving the members it
  // reaches through this.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last on purpose: members are built in declaration order, so mutex_, cv_ and done_
  // exist before the thread that uses them starts.
  std::thread thread_;
};

}  // namespace

host::Json run_page(PageRun run) {
  auto assets = std::make_shared<host::MemoryAssetProvider>(std::move(run.files));
  host::GtkOptions options;
  options.ipc_scheme_fails = run.ipc_scheme_fails;
  options.message_channel_fails = run.message_channel_fails;
  options.ipc_scheme_loss = run.ipc_scheme_loss;
  options.web_extension = run.web_extension;
  options.trusted_certificate = std::move(run.trusted_certificate);
  options.start_path = std::move(run.start_path);
  options.data_dir = std::move(run.data_dir);

  host::Json report;
  host::App* app = nullptr;
  std::function<bool(host::CommandRequest &&)> invoke = shell::invoke_handler;
  if (run.invoke) invoke = std::move(run.invoke);
  host::HostBuilder builder;
  builder.invoke_key = run.invoke_key.empty() ? host::make_invoke_key() : run.invoke_key;
  builder.plugins = std::move(run.plugins);
  // Setup records the App so the report handler below can ask it to exit.
  builder.handlers.setup = [&](host::App& a) {
    app = &a;
    host::publish_app(a);  // as the set-up step does: background work reaches the pages
  };
  builder.handlers.build_menu = std::move(run.build_menu);
  builder.handlers.on_menu_event = std::move(run.on_menu_event);
  builder.handlers.invoke = [&](host::CommandRequest&& req) {
    // "report" is handled here before the caller's handler, so a custom invoke never sees it.
    if (req.name != "report") return invoke(std::move(req));
    report = std::get<host::Json>(req.body);
    req.responder.respond(host::Json(nullptr));
    if (app) app->exit(0);
    return true;
  };
  // Armed just before the backend runs and disarmed by its destructor when run_page returns.
  Watchdog watchdog(run.label, run.timeout);
  host::make_gtk_backend(std::move(options))->run(std::move(builder), run.config, assets);
  // Stays a default-constructed Json when the run ends without any report.
  return report;
}

PageRun service_page_run(std::string label, const std::string& base, std::string index_html,
                         std::string net_js) {
  PageRun run;
  run.label = std::move(label);
  run.config.service_base_url = base;
  run.files["/index.html"] = std::move(index_html);
  run.files["/net.js"] = std::move(net_js);
  run.start_path = "/index.html?base=" + base;
  return run;
}

bool all_checks_passed(const std::string& label, const host::Json& report) {
  // An empty object fails here but prints nothing. A non-object is printed whole and fails at
  // once.
  bool ok = report.is_object() && !report.empty();
  if (!report.is_object()) {
    std::printf("%s report: %s\n", label.c_str(), report.dump().c_str());
    return false;
  }
  for (const auto& [name, value] : report.items()) {
    // Only JSON true passes. A value such as "wrong" or a counts object fails and is printed
    // through dump().
    bool passed = value == true;
    ok = ok && passed;
    std::printf("%s %s: %s\n", label.c_str(), name.c_str(), passed ? "ok" : value.dump().c_str());
  }
  return ok;
}

void echo(host::CommandRequest&& req) {
  // A raw call carries Bytes and any other call carries Json. The answer is the same kind as the
  // request.
  if (req.raw()) {
    req.responder.respond(std::move(std::get<host::Bytes>(req.body)));
  } else {
    req.responder.respond(std::move(std::get<host::Json>(req.body)));
  }
}

}  // namespace brenk::test
