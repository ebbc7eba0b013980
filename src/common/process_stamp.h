// A process told apart from a later one that gets the same number: its number and start time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenk {

struct ProcessStamp {
  pid_t pid = 0;
  std::uint64_t start = 0;  // clock ticks after boot, as the kernel counts them
  bool operator==(const ProcessStamp&) const = default;
};

// The stamp of the process with that number; none when there is none or it cannot be read.
std::optional<ProcessStamp> process_stamp(pid_t pid);

// Whether that process still runs: neither ended nor defunct, its number not taken by another.
bool still_runs(const ProcessStamp& process);

// Returns once that process no longer runs, however long that takes.
void wait_until_ended(const ProcessStamp& process);

// "<pid>:<start>", and back. The text may come from anywhere: parsing accepts decimal digits
// only, no sign and no blank, and a pid above 1 (none of the system's first processes).
std::string stamp_text(const ProcessStamp& process);
std::optional<ProcessStamp> parse_stamp(std::string_view text);

}  // namespace brenk
