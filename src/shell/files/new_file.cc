/*
 * Writes a file under a name that is still free and never overwrites an existing entry.
 * write_new_file tries numbered names in turn. O_CREAT|O_EXCL makes the open fail with EEXIST when
 * anything holds the name, and the loop then moves to the next number. prepare_private_folder
 * creates the folder beforehand and inspects its owner with lstat. Both report failures as text,
 * some of it built by os_error_text.
 */
#include "shell/files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/unique_fd.h"
#include "common/write_all.h"

namespace brenk::shell {

namespace {

std::string candidate_name(const std::string& stem, const std::string& extension_part,
                           unsigned long long n) {
  // Example: stem "report" with extension_part ".pdf" gives "report.pdf" for n=1 and "report
  // (3).pdf" for n=3.
  if (n == 1) return stem + extension_part;
  return stem + " (" + std::to_string(n) + ")" + extension_part;
}

}  // namespace

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::variant<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& folder,
                                                                const std::string& stem,
                                                                const std::string& extension_part,
                                                                const host::Bytes& bytes) {
  for (unsigned long long n = 1;; ++n) {
    std::filesystem::path candidate = folder / candidate_name(stem, extension_part, n);
    // The 0666 mode is narrowed by the process umask.
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;  // a file, folder or link holds the name
      return os_error_text(errno);
    }
    int failure = write_all(
        fd.fd(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A close failure counts only when the write itself succeeded, and EINTR from close is not
    // treated as a failure.
    if (int closed = fd.close(); closed != 0 && failure == 0 && closed != EINTR) failure = closed;
    if (failure != 0) {
      ::unlink(candidate.c_str());
      return os_error_text(failure);
    }
    return candidate;
  }
}

std::string prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return {};  // the write reports the real failure
  // lstat does not follow links, so a symbolic link at this path is refused rather than followed.
  // A directory owned by another user is refused too.
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid())) {
    return "the previews folder is not this user's own folder: " + folder.string();
  }
  return {};
}

}  // namespace brenk::shell
