#include "common/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace brenk {
namespace {

using std::chrono::milliseconds;

bool busy(const std::variant<FolderLock, FolderLockError>& result) {
  auto* error = std::get_if<FolderLockError>(&result);
  return error && error->busy;
}

TEST(FolderLock, CreatesAMissingFolderPrivateAndLocksIt) {
  test::TempDir dir;
  auto folder = dir.path() / "a" / "web";
  auto lock = lock_folder(folder);
  ASSERT_TRUE(std::holds_alternative<FolderLock>(lock));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FolderLock, OneHolderAtATime) {
  test::TempDir dir;
  {
    auto first = lock_folder(dir.path());
    ASSERT_TRUE(std::holds_alternative<FolderLock>(first));
    EXPECT_TRUE(busy(lock_folder(dir.path())));
    EXPECT_TRUE(busy(lock_folder(dir.path(), milliseconds(200))));
  }
  EXPECT_TRUE(std::holds_alternative<FolderLock>(lock_folder(dir.path())));
}

TEST(FolderLock, WaitsForTheHolderToLetGo) {
  test::TempDir dir;
  auto first = std::make_unique<std::variant<FolderLock, FolderLockError>>(lock_folder(dir.path()));
  ASSERT_TRUE(std::holds_alternative<FolderLock>(*first));
  auto waiter =
      std::async(std::launch::async, [&] { return lock_folder(dir.path(), milliseconds(120000)); });
  std::this_thread::sleep_for(milliseconds(200));  // usually waiting by now; passes either way
  first.reset();
  EXPECT_TRUE(std::holds_alternative<FolderLock>(waiter.get()));
}

TEST(FolderLock, ProgramsStartedWhileHeldDoNotKeepIt) {
  test::TempDir dir;
  pid_t child = 0;
  {
    auto lock = lock_folder(dir.path());
    ASSERT_TRUE(std::holds_alternative<FolderLock>(lock));
    char sleep_path[] = "/bin/sleep", seconds[] = "600";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  }
  bool free = std::holds_alternative<FolderLock>(lock_folder(dir.path()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(free);
}

TEST(FolderLock, AFolderThatCannotBeMadeIsNoBusyLock) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  auto result = lock_folder(dir.path() / "file" / "web");
  auto* error = std::get_if<FolderLockError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->busy);
  EXPECT_NE(error->text.find("file/web"), std::string::npos) << error->text;
}

}  // namespace
}  // namespace brenk
