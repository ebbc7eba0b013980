/*
 * Tests claim_one_copy, which decides at start-up whether this process may go on, must hand over,
 * or must stop because another copy runs. The cases show two orders. A first start asks the
 * backend to become primary on the bus before locking the web-bundle root. A restarted copy locks
 * the root first, waiting up to the given limit, and only then claims the name with replace set. A
 * nullopt result means carry on with the root lock held for the process's life. 0 means the bus
 * name belongs elsewhere, and kAnotherCopyRuns means the lock could not be had. The last test
 * covers take_restart_marker, which reads and clears the two restart variables from the
 * environment.
 */
#include "shell/one_copy.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "common/folder_lock.h"
#include "common/process_stamp.h"
#include "support/temp_dir.h"

namespace brenk::shell {
namespace {

using std::chrono::milliseconds;

// A backend whose session bus answers as told and that records each claim of the name.
class BusBackend final : public host::Backend {
 public:
  // `primary` is the fixed answer every become_primary call returns, whatever the identifier or
  // replace flag.
  explicit BusBackend(bool primary) : primary_(primary) {}
  int run(host::HostBuilder, const config::BuiltInConfig&,
          std::shared_ptr<const config::AssetProvider>) override {
    return 0;
  }
  bool become_primary(const std::string& identifier, bool replace) override {
    // Recorded before answering, so a case can check both whether the claim came and whether it
    // asked to replace the holder.
    claims.emplace_back(identifier, replace);
    return primary_;
  }
  std::vector<std::pair<std::string, bool>> claims;

 private:
  bool primary_;
};

struct Case {
  const char* name;
  bool restarted;
  bool primary;  // what the bus answers
  // When set, the test locks the root itself before the call, through `other`, and keeps that lock
  // for the whole iteration.
  bool held;     // another copy holds the root
  // nullopt means the copy carries on; any value is the exit code it should end with.
  std::optional<int> exit;
  std::vector<std::pair<std::string, bool>> claims;
  // Whether the root folder exists after the call. The bus hand-over of a first start returns
  // before touching it.
  bool root_made;
};

TEST(OneCopy, HandsOverOrLocksBeforeTouchingTheRoot) {
  const Case cases[] = {
      {"first copy", false, true, false, std::nullopt, {{"app.test", false}}, true},
      {"second copy with a bus", false, false, false, 0, {{"app.test", false}}, false},
      {"second copy without a bus",
       false,
       true,
       true,
       kAnotherCopyRuns,
       {{"app.test", false}},
       true},
      {"restarted copy", true, true, false, std::nullopt, {{"app.test", true}}, true},
      {"restarted copy, old one never ends", true, true, true, kAnotherCopyRuns, {}, true},
      {"restarted copy, name kept elsewhere", true, false, false, 0, {{"app.test", true}}, true},
  };
  for (const Case& c : cases) {
    test::TempDir home;
    auto root = home.path() / "data" / "web";
    std::optional<std::variant<FolderLock, FolderLockError>> other;
    // `other` is declared after `home`, so the lock is released before the temporary folder is
    // removed at the end of each iteration.
    if (c.held) other.emplace(lock_folder(root));
    BusBackend backend(c.primary);
    // Stderr is captured so the one-line message can be checked.
    testing::internal::CaptureStderr();
    // The 100 ms limit bounds how long a restarted copy waits for the root lock. In the "never
    // ends" case the test's own lock outlasts it, and no claim is made.
    auto exit = claim_one_copy(backend, "app.test", root, host::RestartMarker{c.restarted},
                               milliseconds(100));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, c.exit) << c.name;
    EXPECT_EQ(backend.claims, c.claims) << c.name;
    EXPECT_EQ(std::filesystem::exists(root), c.root_made) << c.name;
    if (c.exit == kAnotherCopyRuns) {
      EXPECT_THAT(said, testing::StartsWith("brenk: another copy of BRENK is running")) << c.name;
      // Exactly one newline: the copy reports once and says nothing more.
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    }
    // `!c.exit` is true only for nullopt, because an optional tests as false only when it holds no
    // value. A 0 exit does not count.
    if (!c.exit) {
      // Held for the process's life: a later copy finds it locked.
      auto later = lock_folder(root);
      EXPECT_TRUE(std::holds_alternative<FolderLockError>(later)) << c.name;
    }
  }
}

// A copy that holds the root (when there is one) and ends by itself a second later, as an old
// copy still saving its state does; its stamp once it holds the root.
ProcessStamp start_old_copy(const std::optional<std::filesystem::path>& root, pid_t& pid) {
  // The parent reads one byte from this pipe, so claim_one_copy starts only after the child holds
  // the lock.
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  // The path string is built before fork, so the child needs no allocation.
  std::string folder = root ? root->string() : "";
  if (root) std::filesystem::create_directories(*root);
  pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls in the child of a process with threads.
    if (!folder.empty()) {
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    }
    [[maybe_unused]] auto wrote = ::write(ready[1], "x", 1);
    // One second is ten times the 100 ms limit passed below, so a wait that stopped at the limit
    // would find the old copy still running.
    struct timespec second {
      1, 0
    };
    ::nanosleep(&second, nullptr);
    ::_exit(0);
  }
  char byte;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // Taken once the child is ready. It becomes the marker's `by` value, naming the copy the
  // restarted one must outlive.
  auto stamp = process_stamp(pid);
  EXPECT_TRUE(stamp);
  return stamp.value_or(ProcessStamp{});
}

// Loops over runs with and without a root. Without one the child locks nothing, so any wait must
// come from the marker's stamp and not from the lock.
TEST(OneCopy, ARestartedCopyWaitsForTheCopyThatStartedItPastTheTimeLimit) {
  for (bool with_root : {true, false}) {
    test::TempDir home;
    std::optional<std::filesystem::path> root;
    if (with_root) root = home.path() / "data" / "web";
    pid_t pid = 0;
    ProcessStamp old = start_old_copy(root, pid);
    BusBackend backend(true);
    auto exit = claim_one_copy(backend, "app.test", root, host::RestartMarker{true, old},
                               milliseconds(100));
    // Sampled before waitpid reaps the child, so it reflects the state at the moment
    // claim_one_copy returned.
    bool old_ran_on = still_runs(old);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(exit, std::nullopt) << with_root;
    EXPECT_FALSE(old_ran_on) << with_root;
    EXPECT_EQ(backend.claims, (std::vector<std::pair<std::string, bool>>{{"app.test", true}}));
  }
}

TEST(OneCopy, TheRestartMarkerIsReadOnceAndNotPassedOn) {
  auto self = process_stamp(::getpid());
  ASSERT_TRUE(self);
  // Pid one above this process's own and start value 77, so this stamp differs from the process's
  // own stamp.
  ProcessStamp other{self->pid + 1, 77};
  std::string others = stamp_text(other), own = stamp_text(*self);
  struct MarkerCase {
    const char* restarted;
    const char* by;
    host::RestartMarker marker;
  };
  // Only "1" counts as restarted. `by` is kept only alongside it, only when it parses as stamp
  // text, and never when it names the process itself.
  const MarkerCase cases[] = {
      {"1", nullptr, {true, std::nullopt}},
      {"1", others.c_str(), {true, other}},
      {"1", own.c_str(), {true, std::nullopt}},  // never itself
      {"1", "12x:5", {true, std::nullopt}},
      {nullptr, others.c_str(), {false, std::nullopt}},
      {"yes", others.c_str(), {false, std::nullopt}},
      {nullptr, nullptr, {false, std::nullopt}},
  };
  // A null value means the variable must be absent rather than empty.
  auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    std::string name =
        std::string(c.restarted ? c.restarted : "unset") + " by " + (c.by ? c.by : "unset");
    set(host::kRestartMarker, c.restarted);
    set(host::kRestartedBy, c.by);
    auto marker = host::take_restart_marker();
    EXPECT_EQ(marker.restarted, c.marker.restarted) << name;
    EXPECT_EQ(marker.by, c.marker.by) << name;
    // Both variables are gone after one read, so processes started from here do not inherit them.
    EXPECT_EQ(std::getenv(host::kRestartMarker), nullptr);
    EXPECT_EQ(std::getenv(host::kRestartedBy), nullptr);
    // A second read therefore reports a plain start.
    EXPECT_FALSE(host::take_restart_marker().restarted);
  }
}

}  // namespace
}  // namespace brenk::shell
