/*
 * Reads whole files either through streams, or through descriptors that must name a regular file
 * within a size cap. The capped readers open without blocking and, where asked, without following
 * links; read_regular_file_below opens the folder itself without following a link, descends
 * through open_folder_below, then opens the last piece relative to that descriptor, so nothing on
 * the way may be a link. Each descriptor is held in a UniqueFd and handed on to read_open_regular,
 * which closes it.
 */
#include "common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/folder_below.h"
#include "common/unique_fd.h"

namespace brenk {

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only a stream error fails here; reaching the end of the file does not set badbit.
  if (in.bad()) return std::nullopt;
  return std::move(buf).str();
}

namespace {

// Takes the descriptor: reads it whole when it is a regular file of at most `max_bytes`.
std::optional<std::string> read_open_regular(UniqueFd owned, std::size_t max_bytes) {
  if (!owned) return std::nullopt;
  int fd = owned.fd();
  std::optional<std::string> out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    bool ok = true;
    // A file that grows while it is read is cut at the size it had; one that shrinks ends early.
    while (at < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      // A signal interrupted the read before any byte: retry.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    bytes.resize(at);
    // A failed read discards even the bytes already read.
    if (ok) out = std::move(bytes);
  }
  return out;
}

// O_NONBLOCK keeps opening a FIFO from waiting for a writer; such a file is then refused as not
// regular.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& file,
                                             std::size_t max_bytes, Links links) {
  int flags = kReadFlags | (links == Links::Refuse ? O_NOFOLLOW : 0);
  return read_open_regular(UniqueFd(::open(file.c_str(), flags)), max_bytes);
}

std::optional<std::string> read_regular_file_below(const std::filesystem::path& folder,
                                                   std::string_view relative,
                                                   std::size_t max_bytes) {
  auto [sub, name] = split_last_piece(relative);
  if (name.empty()) return std::nullopt;
  UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top) return std::nullopt;
  UniqueFd dir(open_folder_below(top.fd(), sub, false));
  top.reset();
  if (!dir) return std::nullopt;
  UniqueFd fd(::openat(dir.fd(), std::string(name).c_str(), kReadFlags | O_NOFOLLOW));
  dir.reset();
  return read_open_regular(std::move(fd), max_bytes);
}

}  // namespace brenk
