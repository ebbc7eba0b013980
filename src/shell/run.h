// The process from start to exit: configure the host, build the built-in configuration on its
// own thread, prepare the web-bundle root, log the launch and hand the main thread to the host.
#pragma once

#include <memory>

#include "host/app.h"
#include "host/backend.h"

namespace brenk::shell {

// Does not return: the process exits with the event loop's exit code.
[[noreturn]] void run(std::unique_ptr<host::Backend> backend);
// The same start-up, answering the event loop's exit code instead of exiting (for tests). The
// start-up failures still end the process.
int run_until_exit(std::unique_ptr<host::Backend> backend);

// The set-up step and the web-content crash handler, as given to the host.
void setup_app(host::App& app);
void on_web_content_crash(host::WebView& webview);

}  // namespace brenk::shell
