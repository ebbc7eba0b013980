/*
 * Decides whether the running program may replace itself and, if so, swaps the file in whole.
 * package_manager_refusal asks dpkg, then rpm, then looks at the path and a package mark, stopping
 * at the first that claims the file; replace_program copies the staged update into a hidden file
 * in the program's folder, gives it the old mode, flushes it and renames it over the old one. Each
 * returns a text for the user on refusal or failure and none otherwise.
 */
#include "shell/app_update/app_install.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/durable_file.h"
#include "common/owned.h"
#include "common/unique_fd.h"
#include "common/write_all.h"

namespace brenk::shell {

namespace {

// The first line a query tool prints about the file, when it knows it.
std::optional<std::string> ask_tool(std::vector<std::string> argv) {
  // g_spawn_sync needs a null-terminated char* array; the pointers point into argv's strings,
  // which the by-value parameter keeps alive for the whole call.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  // The tool is found on PATH with its stderr discarded; only stdout is captured, and the call
  // blocks until the tool exits.
  gboolean ran =
      g_spawn_sync(nullptr, args.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr);
  // Owned frees the GLib buffer on every return; out stays null when the spawn failed, hence the
  // empty-text case.
  Owned<gchar, g_free> owned_out(out);
  std::string text = out ? out : "";
  // A missing tool, or one that exits non-zero as dpkg-query and rpm do for a file no package
  // owns, gives none.
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  // With no newline, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\n'));
}

std::string how_to_update(const std::string& package) {
  return "; update it with the package manager, for example: sudo apt install --only-upgrade " +
         package;
}

std::string errno_text(int error) { return std::strerror(error); }

// Installed by the package, relative to the folder above the program's.
constexpr const char* kPackageMark = "share/brenk-desktop/package-managed";

}  // namespace

std::optional<std::string> package_manager_refusal(const std::filesystem::path& program) {
  const std::string path = program.string();
  // "package: /usr/bin/program"
  if (auto line = ask_tool({"dpkg-query", "-S", path})) {
    // For the line "brenk-desktop: /usr/bin/brenk" the package is "brenk-desktop".
    std::string package = line->substr(0, line->find(':'));
    return "this copy of BRENK was installed by the package manager dpkg (package " + package +
           ")" + how_to_update(package);
  }
  if (auto line = ask_tool({"rpm", "-qf", path})) {
    return "this copy of BRENK was installed by the package manager rpm (package " + *line +
           "); update it with the package manager (dnf or zypper)";
  }
  // Folders under /usr/local are left to the user, so a copy there goes on to the mark check.
  if (path.starts_with("/usr/") && !path.starts_with("/usr/local/")) {
    return "this copy of BRENK lies in " + program.parent_path().string() +
           ", which the system's package manager looks after" + how_to_update("brenk-desktop");
  }
  // The package's own files, wherever they were unpacked, hold this mark beside the program's
  // folder; a copy the user put somewhere alone has none.
  auto mark = program.parent_path().parent_path() / kPackageMark;
  struct stat st {};
  // lstat makes the mark count even as a link, dangling or not; its kind and contents are not
  // looked at.
  if (::lstat(mark.c_str(), &st) == 0) {
    return "this copy of BRENK comes from its package (" + mark.string() + ")" +
           how_to_update("brenk-desktop");
  }
  return std::nullopt;
}

std::optional<std::string> replace_program(const std::filesystem::path& staged,
                                           const std::filesystem::path& program) {
  struct stat old {};
  // stat follows a link, so the mode kept is that of the file it names.
  if (::stat(program.c_str(), &old) != 0)
    return "the installed program " + program.string() + " cannot be read: " + errno_text(errno);
  UniqueFd in(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return "the downloaded update is gone: " + errno_text(errno);

  // The copy sits in the program's own folder so the rename stays on one file system; the leading
  // dot hides it, and mkostemp fills in the six X's, creating the file exclusively with mode 0600.
  std::string beside = (program.parent_path() / ("." + program.filename().string() + ".XXXXXX"));
  UniqueFd out(::mkostemp(beside.data(), O_CLOEXEC));
  if (!out) return "cannot write beside " + program.string() + ": " + errno_text(errno);
  // Each failure after the copy exists closes both descriptors and unlinks it, so no partial copy
  // is left beside the program; the error is passed in before these calls can change errno.
  auto fail = [&](const std::string& what, int error) -> std::optional<std::string> {
    in.reset();
    out.reset();
    ::unlink(beside.c_str());
    return what + ": " + errno_text(error);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.fd(), buffer.data(), buffer.size());
    // A read cut short by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("the downloaded update cannot be read", errno);
    if (n == 0) break;
    if (int error = write_all(out.fd(), {buffer.data(), static_cast<std::size_t>(n)}))
      return fail("cannot write the new program beside the old one", error);
  }
  // The mode is set on the descriptor before the rename, so the new program never appears without
  // its execute bits; masking with 07777 keeps the permission, setuid, setgid and sticky bits and
  // drops the file-type bits.
  if (::fchmod(out.fd(), old.st_mode & 07777) != 0)
    return fail("cannot make the new program runnable", errno);
  // Flushing before the rename keeps a crash from leaving the program's name on an empty or partly
  // written file.
  if (::fsync(out.fd()) != 0) return fail("cannot flush the new program to disk", errno);
  if (::rename(beside.c_str(), program.c_str()) != 0)
    return fail("cannot put the new program in place", errno);
  // Both descriptors are closed before the folder sync; the rename has already succeeded, and
  // sync_folder's result does not change the answer.
  in.reset();
  out.reset();
  // The rename itself reaches the disk with its folder.
  sync_folder(program.parent_path());
  return std::nullopt;
}

}  // namespace brenk::shell
