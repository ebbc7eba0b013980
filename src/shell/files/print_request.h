// Printing the calling window's page through the system's print dialog.
#pragma once

#include <memory>

#include "host/app.h"
#include "host/command.h"

namespace brenk::shell {

// Queues the print dialog for the web view's page on the event loop, so that the answer (null)
// reaches the page before the dialog opens. `app` is null once the event loop is gone.
host::Answer queue_print(const std::shared_ptr<host::WebView>& webview, host::App* app);

}  // namespace brenk::shell
