// The "image" group: native images exist here only for tray icons and page-built menus, which
// this platform does not build.
#include "host/core/core_plugins.h"
#include "host/core/plugin_args.h"

namespace brenk::host {

Plugin image_plugin(HostCore&) {
  return unsupported_group("image", {"from_bytes", "from_path", "new", "rgba", "size"},
                           "it makes no native images for the page");
}

}  // namespace brenk::host
