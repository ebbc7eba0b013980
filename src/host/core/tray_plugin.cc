// The "tray" group: this platform shows no tray icon.
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"

namespace brenk::host {

Plugin tray_plugin(HostCore&) {
  return unsupported_group("tray",
                           {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                            "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                            "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
                           "it shows no tray icons");
}

}  // namespace brenk::host
