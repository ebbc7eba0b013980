// The "menu" group: the menu bar is the shell's own; the page cannot build native menus here.
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"

namespace brenk::host {

// Each name listed here becomes a command answering the not-supported text with this reason; a
// name absent from the list is not a command of the group at all, so a menu command that should
// refuse needs its name added here.
Plugin menu_plugin(HostCore&) {
  // The names are kept in sorted order, one per line.
  return unsupported_group("menu",
                           {"append",
                            "create_default",
                            "get",
                            "insert",
                            "is_checked",
                            "is_enabled",
                            "items",
                            "new",
                            "popup",
                            "prepend",
                            "remove",
                            "remove_at",
                            "set_accelerator",
                            "set_as_app_menu",
                            "set_as_help_menu_for_nsapp",
                            "set_as_window_menu",
                            "set_as_windows_menu_for_nsapp",
                            "set_checked",
                            "set_enabled",
                            "set_icon",
                            "set_text",
                            "text"},
                           "it builds no native menus from the page");
}

}  // namespace brenk::host
