// The real window: GTK 3 with a WebKitGTK 4.1 web view.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "host/backend.h"

namespace brenk::host {

// Test programs only: how the "ipc" scheme loses each call it takes, as a reload does while the
// call runs. Call: the host takes the call, and its request fails at once; Answer: the request
// fails when the answer comes, in place of it.
enum class SchemeLoss { None, Call, Answer };

struct GtkOptions {
  // Test programs only: the "ipc" scheme answers every call with a failure, so the page must send
  // everything over the script-message handler.
  bool ipc_scheme_fails = false;
  // Test programs only: the "ipc" scheme loses every call it takes (see SchemeLoss).
  SchemeLoss ipc_scheme_loss = SchemeLoss::None;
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
