// Reading JSON from outside the program with the checks its records need: a key given twice in
// one of the record's own objects is an error, and nesting is bounded.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brenk {

// The keys from the top to an object ("[]" for an array element); true for the objects whose
// keys must be distinct.
using CheckedObject = std::function<bool(const std::vector<std::string>& path)>;

inline constexpr std::size_t kMaxJsonDepth = 64;

// The value, or the reader's error text. The whole text must be one value with white space
// around it at most, nested at most `max_depth` levels; a NUL byte anywhere is an error (the
// JSON library's reader would take it for the end of the text). In objects that are not checked
// a later key replaces an earlier one.
std::variant<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                            const CheckedObject& checked,
                                                            std::size_t max_depth = kMaxJsonDepth);

}  // namespace brenk
