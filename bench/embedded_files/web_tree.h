// A synthetic web build folder with the shape of the real one: 1,242 files, about 67 MB,
// mostly minified-script-like text, plus incompressible pictures and fonts.
#pragma once

#include <cstdint>
#include <filesystem>

namespace brenk::bench {

struct TreeTotals {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t largest = 0;
  std::uint64_t smallest = 0;
};

// Deterministic: the same folder contents on every call.
TreeTotals make_web_tree(const std::filesystem::path& dir);

}  // namespace brenk::bench
