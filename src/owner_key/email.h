// The e-mail address that names an owner key, in the one form every owner-key command uses.
#pragma once

#include <string>
#include <string_view>

namespace brenk::owner_key {

// White space (the Unicode White_Space property) removed at both ends, then every character
// lower-cased by its Unicode lower-case mapping. Nothing else is checked or changed.
std::string normalise_email(std::string_view email);

}  // namespace brenk::owner_key
