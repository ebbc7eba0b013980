// The main window's access rules as resolved when the program was built (generated code).
#pragma once

#include "config/access_rules.h"

namespace brenk::config::access {
const AccessRules& main_window_rules();
}
