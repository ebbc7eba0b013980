/*
 * Fills the feed address template in one left-to-right scan: at each position the marks are tried
 * in order; a match appends its value and skips the mark, otherwise one character is copied.
 */
#include "shell/app_update/update_endpoint.h"

#include <utility>

namespace brenk::shell {

std::string update_endpoint_url(std::string_view endpoint_template, std::string_view version,
                                std::string_view target, std::string_view arch) {
  const std::pair<std::string_view, std::string_view> marks[] = {
      {"{{current_version}}", version}, {"{{target}}", target}, {"{{arch}}", arch}};
  std::string out;
  std::size_t i = 0;
  while (i < endpoint_template.size()) {
    bool replaced = false;
    for (const auto& [mark, value] : marks) {
      if (endpoint_template.substr(i).starts_with(mark)) {
        out += value;
        // Skipping past the mark means inserted values are never rescanned: a version "1{{arch}}"
        // stays as written.
        i += mark.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += endpoint_template[i++];
  }
  return out;
}

}  // namespace brenk::shell
