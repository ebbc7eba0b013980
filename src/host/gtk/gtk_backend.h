// The real window: GTK 3 with a WebKitGTK 4.1 web view.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "host/backend.h"

namespace brenk::host {

struct GtkOptions {
  // Test programs only: the "ipc" scheme answers every call with a failure, so the page must send
  // everything over the script-message handler.
  bool ipc_scheme_fails = false;
  // Test programs only: the script-message handler "ipc" fails every call, so the page must send
  // everything over the "ipc" scheme.
  bool message_channel_fails = false;
  // Test programs only: false leaves the web-process extension out, so that large answers come
  // over the "ipc" scheme.
  bool web_extension = true;
  // Test programs only: the web view accepts this server certificate (a PEM file) for this host,
  // so a page may reach a loopback test server itself.
  std::pair<std::filesystem::path, std::string> trusted_certificate;
  // The path on the own origin the window opens instead of its page ("/tourbook"); empty: the
  // window's page, or the developer switch BRENK_START_PATH when set.
  std::string start_path;
  // Site data folder; empty: the user's data folder, the identifier, "webview".
  std::filesystem::path data_dir;
};

std::unique_ptr<Backend> make_gtk_backend(GtkOptions options = {});

}  // namespace brenk::host
