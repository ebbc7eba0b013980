/*
 * Writes files through descriptors and reports failures as text. Each public writer opens its
 * target and passes it to write_to, which writes every byte, fsyncs when asked and closes, keeping
 * the first error. The "below" functions walk with open_folder_below and create the file with
 * O_EXCL | O_NOFOLLOW, so no link is followed. replace_file_durably writes a synced temporary
 * file, renames it over the target, then fsyncs the folder so that the new name outlasts a crash.
 */
#include "common/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/folder_below.h"
#include "common/unique_fd.h"
#include "common/write_all.h"

namespace brenk {

namespace {
std::string error_text(int err) { return std::generic_category().message(err); }

// Takes the descriptor (or -errno) and writes every byte to it.
std::optional<std::string> write_to(UniqueFd fd, std::string_view bytes, Flush flush) {
  // A descriptor that failed to open carries -errno (see open_result), so the error text comes
  // from its negation.
  if (!fd) return error_text(-fd.fd());
  int err = write_all(fd.fd(), bytes);
  if (err == 0 && flush == Flush::Now && ::fsync(fd.fd()) != 0) err = errno;
  // A close failure is kept only when nothing failed before it, so the first error is the one
  // reported; a failed close after a clean write still fails the call.
  if (int closed = fd.close(); closed != 0 && err == 0) err = closed;
  if (err != 0) return error_text(err);
  return std::nullopt;
}

// errno is read here, straight after the open it belongs to, before any other call can change it.
UniqueFd open_result(int fd) { return UniqueFd(fd < 0 ? -errno : fd); }

constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::optional<std::string> write_whole_file(const std::filesystem::path& file,
                                            std::string_view bytes, Flush flush) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return write_to(open_result(fd), bytes, flush);
}

std::optional<std::string> write_new_file_below(const std::filesystem::path& folder,
                                                std::string_view relative, std::string_view bytes,
                                                Flush flush) {
  auto [sub, name] = split_last_piece(relative);
  UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return error_text(errno);
  int dir_or_error = open_folder_below(top.fd(), sub, true);
  // The top folder can be closed once the walk has returned its own descriptor for the subfolder.
  top.reset();
  if (dir_or_error < 0) return error_text(-dir_or_error);
  UniqueFd dir(dir_or_error);
  // O_EXCL with O_NOFOLLOW makes the open fail if any entry, even a dangling link, already has
  // this name.
  UniqueFd fd = open_result(::openat(dir.fd(), std::string(name).c_str(), kCreateNew, 0666));
  dir.reset();
  return write_to(std::move(fd), bytes, flush);
}

std::optional<std::string> make_folders_below(const std::filesystem::path& folder,
                                              std::string_view relative) {
  UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return error_text(errno);
  // The descriptor is only opened to prove the walk worked; it closes on return.
  UniqueFd dir(open_folder_below(top.fd(), relative, true));
  if (!dir) return error_text(-dir.fd());
  return std::nullopt;
}

void sync_file_system(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) ::syncfs(fd.fd());
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.fd());
}

std::optional<std::string> replace_file_durably(const std::filesystem::path& file,
                                                const std::filesystem::path& tmp,
                                                std::string_view bytes) {
  // ENOENT means there is no leftover, which is fine; any other unlink failure stops the call
  // before anything is written.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return error_text(errno);
  if (auto error = write_to(open_result(::open(tmp.c_str(), kCreateNew, 0666)), bytes, Flush::Now))
    return error;
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) return ec.message();
  // The rename changes the folder's entries, so syncing the folder makes the new name durable.
  sync_folder(file.parent_path());
  return std::nullopt;
}

}  // namespace brenk
