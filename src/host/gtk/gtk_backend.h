// The real window: GTK 3 with a WebKitGTK 4.1 web view.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/backend.h"

namespace brenk::host {

struct GtkOptions {
  // Test programs only: the "ipc" scheme answers every call with a failure, so the page must use
  // the script-message fallback.
  bool ipc_scheme_fails = false;
  // The path on the own origin the window opens instead of its page ("/tourbook"); empty: the
  // window's page, or the developer switch BRENK_START_PATH when set.
  std::string start_path;
  // Site data folder; empty: the user's data folder, the identifier, "webview".
  std::filesystem::path data_dir;
};

std::unique_ptr<Backend> make_gtk_backend(GtkOptions options = {});

}  // namespace brenk::host
