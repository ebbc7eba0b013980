/*
 * Walks the value with an explicit stack of pointers and levels, stopping at the first container
 * deeper than the limit.
 */
#include "common/json_depth.h"

#include <utility>
#include <vector>

namespace brenk {

bool json_depth_exceeds(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    // Scalars never count, so [1] with limit 1 passes.
    if (!v->is_structured()) continue;
    if (level > limit) return true;
    for (const auto& child : *v) {
      if (child.is_structured()) todo.emplace_back(&child, level + 1);
    }
  }
  return false;
}

}  // namespace brenk
