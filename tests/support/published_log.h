// The process's one updater record, published with a temporary root when no test has yet; the
// launch log then lives under the returned root.
#pragma once

#include <filesystem>

namespace brenk::test {

std::filesystem::path published_log_root();

}  // namespace brenk::test
