// The application updater's feed address.
#pragma once

#include <string>
#include <string_view>

namespace brenk::shell {

// The template with every {{current_version}}, {{target}} and {{arch}} replaced.
std::string update_endpoint_url(std::string_view endpoint_template, std::string_view version,
                                std::string_view target, std::string_view arch);

}  // namespace brenk::shell
