// A generated bundle of the built-in size: 1,242 files, 67 MB, sizes spread like a web build's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

inline constexpr std::size_t kFiles = 1242;
inline constexpr std::size_t kTotalBytes = 67'000'000;

// Paths below the bundle's top folder to their bytes; the same seed gives the same files.
std::map<std::string, std::string> generated_bundle_files(std::uint64_t seed);
