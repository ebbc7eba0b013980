/*
 * Parses accelerator text by cutting modifiers off the front at each "+", matching their names
 * without regard to case, until the remaining text has no "+" after its first character and
 * becomes the key.
 */
#include "host/accelerator.h"

#include <strings.h>

namespace brenk::host {

namespace {

// Requires equal lengths, so "ctrl" matches "Ctrl" but "Ctrl2" does not.
bool is(std::string_view part, std::string_view name) {
  return part.size() == name.size() && strncasecmp(part.data(), name.data(), name.size()) == 0;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  while (!text.empty()) {
    // "+" itself may be the key: "Ctrl++".
    auto plus = text.size() > 1 ? text.find('+', 1) : std::string_view::npos;
    if (plus == std::string_view::npos) {
      // The key keeps its case as written.
      acc.key = std::string(text);
      return acc;
    }
    std::string_view mod = text.substr(0, plus);
    text.remove_prefix(plus + 1);
    if (is(mod, "CmdOrCtrl") || is(mod, "CommandOrControl") || is(mod, "Ctrl") ||
        is(mod, "Control") || is(mod, "Cmd") || is(mod, "Command")) {
      acc.control = true;
    } else if (is(mod, "Shift")) {
      acc.shift = true;
    } else if (is(mod, "Alt") || is(mod, "Option")) {
      acc.alt = true;
    } else if (is(mod, "Super") || is(mod, "Meta")) {
      acc.super = true;
    } else {
      return std::nullopt;
    }
  }
  // The loop ends only when the text runs out after a "+", as in "Ctrl+", or when the input is
  // empty: in both cases there is no key.
  return std::nullopt;
}

}  // namespace brenk::host
