/*
 * Takes the process from start to exit. The host builder gets its invoke key, handlers, plugins
 * and menu. The built-in configuration is then built on a thread of its own, and the single-copy
 * claim decides whether this copy goes on. The updater record is made from the web-bundle root,
 * the launch is logged, and the backend's run takes the main thread. Each start-up failure prints
 * one line on standard error and exits with status 101.
 */
#include "shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/secure_heap.h"
#include "config/built_in_config.h"
#include "config/web_root.h"
#include "host/app_slot.h"
#include "shell/dispatcher.h"
#include "shell/menu/app_menu.h"
#include "shell/one_copy.h"
#include "shell/plugins.h"
#include "webota/asset_hook.h"
#include "webota/launch_log.h"
#include "webota/trial.h"
#include "webota/trial_watchdog.h"
#include "webota/update_check.h"
#include "webota/updater_global.h"

namespace brenk::shell {

namespace {

// Start-up failures all end here, so they share exit status 101 and a single line on standard
// error.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

struct ContextJob {
  std::unique_ptr<config::BuiltInConfig> config;
  std::string error;
};

// This is the thread's entry point. Every exception becomes the job's error text, so none escapes
// the thread, and a null config after the join means the build failed.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->config = std::make_unique<config::BuiltInConfig>(config::make_built_in_config());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

// The built-in configuration is assembled on a thread with an 8 MiB stack.
std::unique_ptr<config::BuiltInConfig> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop("unable to create thread with 8MiB stack");
  // The join makes the thread's writes to the job visible before they are read here.
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(job.config);
}

}  // namespace

void setup_app(host::App& app) {
  host::publish_app(app);
  // The watchdog starts only when the published record shows a bundle trial under way.
  if (auto* record = webota::updater_global(); record && record->trial_running.load()) {
    webota::spawn_watchdog_thread();
  }
  webota::start_background_checks();
}

void on_web_content_crash(host::WebView& webview) {
  std::string url = webview.url().value_or("");
  webota::log_event("web_engine_crashed", {{"url", url}});
  webview.reload();
}

void run(std::unique_ptr<host::Backend> backend) { std::exit(run_until_exit(std::move(backend))); }

int run_until_exit(std::unique_ptr<host::Backend> backend) {
  // Before any thread uses OpenSSL, so that private keys only ever live in its secure heap.
  start_secure_heap();
  host::HostBuilder builder;
  try {
    // If no key can be made, the process ends before anything else starts.
    builder.invoke_key = host::make_invoke_key();
  } catch (const std::exception& e) {
    stop(e.what());
  }
  builder.handlers.invoke = [](host::CommandRequest&& req) {
    return invoke_handler(std::move(req));
  };
  builder.handlers.setup = setup_app;
  builder.handlers.on_web_content_crash = on_web_content_crash;
  builder.plugins = make_plugins();
  builder.handlers.build_menu = build_app_menu;
  builder.handlers.on_menu_event = on_menu_event;

  std::shared_ptr<const config::BuiltInConfig> config = build_context_on_thread();
  auto embedded = config->assets;
  // Without a root of the user's own the updater stays unpublished ("not installed"): nothing
  // is read or written there and the built-in files serve.
  auto root = config::usable_web_bundle_root(config->identifier);
  // Any returned status ends start-up before the root is used, even 0 after handing over to the
  // running copy. None means this copy runs.
  if (auto code = claim_one_copy(*backend, config->identifier, root, host::take_restart_marker()))
    return *code;
  // Without a root, the record gets an empty path and is never published.
  auto record =
      std::make_shared<webota::UpdaterGlobal>(root.value_or(std::filesystem::path()), embedded);

  // The launch check needs a root. Otherwise the choice stays default and the logged pick is null.
  webota::LaunchChoice choice = root ? webota::launch_check(*record) : webota::LaunchChoice{};
  // The active bundle's folders answer ahead of the built-in files.
  std::shared_ptr<const config::AssetProvider> serving =
      std::make_shared<webota::AssetHook>(record);
  bool trial = record->trial_running.load();
  if (root) webota::publish_updater_global(record);
  webota::log_event("launch",
                    {{"pick", choice.pick ? nlohmann::json(*choice.pick) : nlohmann::json(nullptr)},
                     {"shell", config->version},
                     {"trial", trial}});

  int code = 0;
  try {
    code = backend->run(std::move(builder), *config, serving);
  } catch (const std::exception& e) {
    stop(std::string("error while running BRENK: ") + e.what());
  }
  return code;
}

}  // namespace brenk::shell
