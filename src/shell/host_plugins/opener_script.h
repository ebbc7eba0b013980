// The opener's page script, injected into every page of the window.
#pragma once

#include <string>

namespace brenk::shell {

// A click on a link with target "_blank", or a Ctrl- or Shift-click on any link, whose address
// is http, https, mailto or tel goes to "plugin:opener|open_url" instead of the web view.
std::string opener_page_script();

}  // namespace brenk::shell
