// Raw bytes as every layer passes them around.
#pragma once

#include <cstdint>
#include <vector>

namespace brenk {

using Bytes = std::vector<std::uint8_t>;

}  // namespace brenk
