// The rules that turn a name the page sends into the name of a new file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::shell {

// Every "/", ":", "\" and control character (U+0000-U+001F, U+007F-U+009F) becomes "-";
// nothing is trimmed or shortened.
std::string sanitize_file_name(std::string_view name);

// True when the name is empty or made of white space only.
bool blank_name(std::string_view name);

// The parts of a name around its last ".". A leading "." starts the stem, not an extension;
// "." and ".." have neither part.
struct NameParts {
  std::optional<std::string> stem;
  std::optional<std::string> extension;  // without the dot; may be empty ("notes.")
};
NameParts split_name(std::string_view name);

// Whether a file with this extension opens in its default application rather than being shown
// in the file manager. Letter case is ignored.
bool opens_directly(std::string_view extension);

}  // namespace brenk::shell
