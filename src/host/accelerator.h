// Menu accelerators in the host's syntax ("CmdOrCtrl+Shift+R", "CmdOrCtrl+,"): modifiers joined
// by "+", the key last. "CmdOrCtrl" is Control on this platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::host {

struct Accelerator {
  bool control = false, shift = false, alt = false, super = false;
  std::string key;  // one character, or a key name such as "F5", "Enter", "Plus"
};

// None for text that is not an accelerator (unknown modifier, no key).
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace brenk::host
