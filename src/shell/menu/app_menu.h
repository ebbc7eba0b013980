// The menu bar: its four submenus and what the shell's own items do.
#pragma once

#include <string>

#include "host/app.h"

namespace brenk::shell {

// "BRENK", "Edit", "Go" and "Window", in that order.
host::Menu build_app_menu(host::App& app);
// Carries out one of the shell's own items; unknown ids and a missing main window do nothing.
void on_menu_event(host::App& app, const std::string& id);
// Sends "brenk-menu-go" with the route to every page listener.
void emit_menu_go(host::App& app, const std::string& path);

}  // namespace brenk::shell
