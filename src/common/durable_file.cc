#include "common/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/write_all.h"

namespace brenk {

namespace {
std::string error_text(int err) { return std::generic_category().message(err); }
}  // namespace

std::optional<std::string> write_whole_file(const std::filesystem::path& file,
                                            std::string_view bytes, Flush flush) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return error_text(errno);
  int err = write_all(fd, bytes);
  if (err == 0 && flush == Flush::Now && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return error_text(err);
  return std::nullopt;
}

void sync_file_system(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::optional<std::string> replace_file_durably(const std::filesystem::path& file,
                                                const std::filesystem::path& tmp,
                                                std::string_view bytes) {
  if (auto error = write_whole_file(tmp, bytes, Flush::Now)) return error;
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) return ec.message();
  sync_folder(file.parent_path());
  return std::nullopt;
}

}  // namespace brenk
