/*
 * Resolves /proc/self/exe once into a function-local static, which C++ initializes exactly once.
 */
#include "common/own_executable.h"

namespace brenk {

const std::filesystem::path& own_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return path;
}

}  // namespace brenk
