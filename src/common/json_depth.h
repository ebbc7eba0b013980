// How deeply arrays and objects nest in a JSON value, found without recursion so that any input
// can be measured.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace brenk {

// True when arrays and objects nest more than `limit` levels deep ([] is one level, [[]] two).
bool json_depth_exceeds(const nlohmann::json& value, std::size_t limit);

}  // namespace brenk
