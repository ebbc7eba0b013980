#include "common/process_stamp.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "common/read_file.h"

namespace brenk {

namespace {

// Digits only, each one; none for anything else or a value past `max`.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

struct Stat {
  char state = 0;
  std::uint64_t start = 0;
};

// The state and start time of /proc/<pid>/stat; none when the process is gone.
std::optional<Stat> read_stat(pid_t pid) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The name in parentheses may hold blanks and parentheses itself: the fields follow the last.
  auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  // Field 3 is the state, field 22 the start time.
  std::string_view fields[20];
  int n = 0;
  while (n < 20) {
    auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    auto end = rest.find(' ');
    fields[n++] = rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (n < 20 || fields[0].size() != 1) return std::nullopt;
  auto start = decimal(fields[19], std::numeric_limits<std::uint64_t>::max());
  if (!start) return std::nullopt;
  return Stat{fields[0][0], *start};
}

}  // namespace

std::optional<ProcessStamp> process_stamp(pid_t pid) {
  auto stat = read_stat(pid);
  if (!stat) return std::nullopt;
  return ProcessStamp{pid, stat->start};
}

bool still_runs(const ProcessStamp& process) {
  auto stat = read_stat(process.pid);
  // A defunct process has let go of everything it held.
  return stat && stat->start == process.start && stat->state != 'Z' && stat->state != 'X';
}

void wait_until_ended(const ProcessStamp& process) {
  while (still_runs(process)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string stamp_text(const ProcessStamp& process) {
  return std::to_string(process.pid) + ":" + std::to_string(process.start);
}

std::optional<ProcessStamp> parse_stamp(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto pid = decimal(text.substr(0, colon), std::numeric_limits<pid_t>::max());
  auto start = decimal(text.substr(colon + 1), std::numeric_limits<std::uint64_t>::max());
  if (!pid || *pid < 2 || !start) return std::nullopt;
  return ProcessStamp{static_cast<pid_t>(*pid), *start};
}

}  // namespace brenk
