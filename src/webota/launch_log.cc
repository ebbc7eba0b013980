#include "webota/launch_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "common/json_text.h"
#include "common/read_file.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "common/write_all.h"
#include "webota/updater_global.h"

namespace brenk::webota {

namespace {

std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Not a limit on the log, which trims itself far below; read_regular_file asks for one.
constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);

// The log is never a link or a special file: one planted under its name is neither read nor
// written through.
constexpr int kLogOpen = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the log for writing; none when it cannot be opened or is not a regular file.
UniqueFd open_log(const std::filesystem::path& file, int flags) {
  UniqueFd fd(::open(file.c_str(), flags | kLogOpen, 0666));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

// Whole file as text; empty when it cannot be read or is not valid UTF-8.
std::string read_text(const std::filesystem::path& file) {
  auto text = read_regular_file(file, kAnySize);
  if (!text || !utf8::valid(*text)) return {};
  return std::move(*text);
}

void trim(const std::filesystem::path& file) {
  // A stray byte that is not UTF-8 costs only itself, never the records around it.
  std::string text = utf8::lossy(read_regular_file(file, kAnySize).value_or(""));
  auto lines = split_log_lines(text);
  std::size_t from = lines.size() > kLogKeepLines ? lines.size() - kLogKeepLines : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  out += '\n';
  UniqueFd fd = open_log(file, O_WRONLY | O_TRUNC);
  if (!fd) return;
  write_all(fd.fd(), out);
}

}  // namespace

std::filesystem::path log_path(const std::filesystem::path& root) { return root / "log.jsonl"; }

std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

void append_log_line(const std::filesystem::path& root, const std::string& line) {
  // A holder that died with the lock cannot leave a std::mutex poisoned; there is nothing to
  // recover, so the lock is simply taken.
  std::lock_guard lock(log_lock());
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  auto file = log_path(root);
  UniqueFd fd = open_log(file, O_RDWR | O_APPEND);
  if (!fd) return;
  // A line torn by a process that died mid-write is ended first, so this record stays whole.
  struct stat at {};
  char last = '\n';
  if (::fstat(fd.fd(), &at) == 0 && at.st_size > 0 &&
      ::pread(fd.fd(), &last, 1, at.st_size - 1) != 1) {
    last = '\n';
  }
  write_all(fd.fd(), (last == '\n' ? "" : "\n") + line + "\n");
  struct stat st {};
  bool sized = ::fstat(fd.fd(), &st) == 0;
  fd.reset();
  if (!sized || static_cast<std::uintmax_t>(st.st_size) <= kLogTrimBytes) return;
  trim(file);
}

void log_event(std::string_view event, nlohmann::json detail) {
  UpdaterGlobal* global = updater_global();
  if (!global) return;
  auto active = global->active_id();
  // nlohmann::json keeps object keys sorted by bytes, which gives the record its key order.
  nlohmann::json record = {
      {"t", now_ms()},
      {"ev", std::string(event)},
      {"active", active ? nlohmann::json(*active) : nlohmann::json(nullptr)},
      {"gen", global->generation.load()},
      {"d", std::move(detail)},
  };
  append_log_line(global->root, json_text(record));
}

nlohmann::json read_log(const std::filesystem::path& root, std::size_t n) {
  nlohmann::json out = nlohmann::json::array();
  if (n == 0) return out;
  std::string text = read_text(log_path(root));
  std::vector<nlohmann::json> parsed;
  for (auto line : split_log_lines(text)) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) parsed.push_back(std::move(value));
  }
  std::size_t from = parsed.size() > n ? parsed.size() - n : 0;
  for (std::size_t i = from; i < parsed.size(); ++i) out.push_back(std::move(parsed[i]));
  return out;
}

}  // namespace brenk::webota
