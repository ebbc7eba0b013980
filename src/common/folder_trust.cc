/*
 * Checks, and creates where missing, folders that only the given user or root can change.
 * make_trusted_folder walks the absolute path from "/" with lstat, creating missing folders and
 * expanding links itself: a link's target pieces go to the front of the queue, so every folder the
 * path really passes through is checked by folder_problem. account_of and private_group_of read
 * the user and group databases through with_buffer, which lets a group-writable folder pass when
 * its group is the user's private group. make_private_folder is stricter and needs a real folder
 * of the user with mode exactly 0700.
 */
#include "common/folder_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace brenk {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own path walk allows

// Calls `lookup` with growing buffers while it answers ERANGE; whether it found an entry.
bool with_buffer(const std::function<int(std::vector<char>&)>& lookup) {
  // Buffers double from 4 KiB up to 1 MiB, which is nine tries; an entry that still does not fit
  // counts as not found.
  for (std::size_t size = 4096; size <= (std::size_t(1) << 20); size *= 2) {
    std::vector<char> buf(size);
    int rc = lookup(buf);
    if (rc != ERANGE) return rc == 0;
  }
  return false;
}

struct Account {
  std::string name;
  gid_t gid = 0;
  std::string home;
};

std::optional<Account> account_of(uid_t uid) {
  std::optional<Account> account;
  with_buffer([&](std::vector<char>& buf) {
    struct passwd pw, *out = nullptr;
    int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &out);
    // getpwuid_r reports a missing user as success with a null result; mapping that to ENOENT
    // makes with_buffer return false instead of using an empty entry.
    if (rc == 0 && !out) return ENOENT;
    if (rc == 0) account = Account{pw.pw_name, pw.pw_gid, pw.pw_dir ? pw.pw_dir : ""};
    return rc;
  });
  return account;
}

// A user private group: the user's primary group, named like the user, with nobody else listed.
bool private_group_of(gid_t gid, uid_t uid) {
  auto user = account_of(uid);
  if (!user || user->gid != gid) return false;
  bool own = false;
  with_buffer([&](std::vector<char>& buf) {
    struct group gr, *out = nullptr;
    int rc = getgrgid_r(gid, &gr, buf.data(), buf.size(), &out);
    if (rc == 0 && !out) return ENOENT;
    if (rc == 0) {
      own = user->name == gr.gr_name;
      // Any listed member other than the user makes the group shared; an empty member list keeps
      // it private.
      for (char** member = gr.gr_mem; own && member && *member; ++member)
        own = user->name == *member;
    }
    return rc;
  });
  return own;
}

std::string why(const fs::path& path, const char* what) { return path.string() + " " + what; }

std::string why_errno(const char* what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

// `last` is the folder itself; only its ancestors may be sticky folders open to everyone.
std::optional<std::string> folder_problem(const fs::path& path, const struct stat& st, uid_t uid,
                                          bool last) {
  if (!S_ISDIR(st.st_mode)) return why(path, "is not a folder");
  // Only folders owned by root or by the user pass; whoever owns a folder can change it.
  if (st.st_uid != 0 && st.st_uid != uid) return why(path, "belongs to another user");
  bool others_write =
      (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !private_group_of(st.st_gid, uid));
  // Example: /tmp, owned by root with mode 1777, passes as an ancestor but not as the folder
  // itself.
  bool shared_sticky = !last && (st.st_mode & S_ISVTX) && st.st_uid == 0;
  if (others_write && !shared_sticky) return why(path, "can be written by other users");
  return std::nullopt;
}

void push_pieces(std::deque<std::string>& todo, const fs::path& path) {
  std::vector<std::string> pieces;
  for (const auto& piece : path.relative_path()) {
    if (!piece.empty() && piece != ".") pieces.push_back(piece.string());
  }
  todo.insert(todo.begin(), pieces.begin(), pieces.end());
}

}  // namespace

std::optional<std::string> make_trusted_folder(const fs::path& folder, uid_t uid) {
  std::error_code ec;
  fs::path target = fs::absolute(folder, ec);
  if (ec) return why_errno("cannot resolve", folder, ec.value());
  std::deque<std::string> todo;
  push_pieces(todo, target);
  // `at` holds the real path walked so far, with links already resolved; the root folder is
  // checked like any other.
  fs::path at = "/";
  struct stat st {};
  if (::lstat("/", &st) != 0) return why_errno("cannot inspect", at, errno);
  if (auto problem = folder_problem(at, st, uid, false)) return problem;
  int links = 0;
  while (!todo.empty()) {
    std::string piece = std::move(todo.front());
    todo.pop_front();
    // ".." goes up from the resolved path, as the kernel would, not from the text as written;
    // above "/" it stays at "/".
    if (piece == "..") {
      at = at.parent_path();
      continue;
    }
    fs::path next = at / piece;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return why_errno("cannot inspect", next, errno);
      // Only reached below folders that passed, so nobody else can own what is made here.
      if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST)
        return why_errno("cannot create", next, errno);
      // Inspected again after mkdir so that a folder someone else made in between (EEXIST) still
      // gets the checks below.
      if (::lstat(next.c_str(), &st) != 0) return why_errno("cannot inspect", next, errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is accepted only if root or the user owns it, since a link's owner decides where it
      // leads.
      if (st.st_uid != 0 && st.st_uid != uid) return why(next, "is a link of another user");
      if (++links > kMaxLinks) return why(next, "leads through too many links");
      fs::path to = fs::read_symlink(next, ec);
      if (ec) return why_errno("cannot read", next, ec.value());
      // An absolute target restarts the walk at "/"; a relative one goes on from the folder that
      // holds the link.
      if (to.is_absolute()) at = "/";
      push_pieces(todo, to);
      continue;
    }
    // Folders passed through are checked as ancestors, so a sticky, root-owned shared folder is
    // allowed here.
    if (auto problem = folder_problem(next, st, uid, false)) return problem;
    at = next;
  }
  // The folder itself, wherever links and ".." led, gets the strict rule.
  if (::lstat(at.c_str(), &st) != 0) return why_errno("cannot inspect", at, errno);
  return folder_problem(at, st, uid, true);
}

std::optional<std::string> make_private_folder(const fs::path& folder, uid_t uid) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The process mask may have taken bits away; the folder is ours and just made.
    ::chmod(folder.c_str(), 0700);
  } else if (errno != EEXIST) {
    return why_errno("cannot create", folder, errno);
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return why_errno("cannot inspect", folder, errno);
  // lstat sees the name itself, so a link is refused here even when it points to a suitable
  // folder.
  if (S_ISLNK(st.st_mode)) return why(folder, "is a link");
  if (!S_ISDIR(st.st_mode)) return why(folder, "is not a folder");
  if (st.st_uid != uid) return why(folder, "belongs to another user");
  // The 07777 mask also keeps the setuid, setgid and sticky bits, so a mode such as 02700 fails
  // too.
  if ((st.st_mode & 07777) != 0700) return why(folder, "is open to other users (mode not 0700)");
  return std::nullopt;
}

std::optional<std::string> account_home(uid_t uid) {
  auto account = account_of(uid);
  // A missing account, or a home that is not an absolute path, gives none.
  if (!account || !account->home.starts_with('/')) return std::nullopt;
  return account->home;
}

}  // namespace brenk
