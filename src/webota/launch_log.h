// The launch log: one JSON record per line in "log.jsonl" under the web-bundle root, cut back
// to its last 300 lines once it grows past 400,000 bytes. Writing never fails its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::webota {

inline constexpr std::uintmax_t kLogTrimBytes = 400'000;
inline constexpr std::size_t kLogKeepLines = 300;
inline constexpr std::size_t kLogDefaultRead = 30;
inline constexpr std::size_t kLogMaxRead = 300;

// Appends one record to the published updater record's log; drops it before start-up has
// published the record. Callable from any thread.
void log_event(std::string_view event, nlohmann::json detail);

// The pieces, for a given root.
std::filesystem::path log_path(const std::filesystem::path& root);
// Appends a line (without its "\n") under the log lock, then trims when needed.
void append_log_line(const std::filesystem::path& root, const std::string& line);
// Lines ending at "\n", with a "\r" before it dropped; a last piece without "\n" counts.
std::vector<std::string_view> split_log_lines(std::string_view text);
// The last `n` records that parse, oldest first; [] when the file is missing or unreadable.
nlohmann::json read_log(const std::filesystem::path& root, std::size_t n);

}  // namespace brenk::webota
