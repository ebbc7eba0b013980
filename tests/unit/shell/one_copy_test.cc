#include "shell/one_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "common/folder_lock.h"
#include "support/temp_dir.h"

namespace brenk::shell {
namespace {

using std::chrono::milliseconds;

// A backend whose session bus answers as told and that records each claim of the name.
class BusBackend final : public host::Backend {
 public:
  explicit BusBackend(bool primary) : primary_(primary) {}
  int run(host::HostBuilder, const config::BuiltInConfig&,
          std::shared_ptr<const config::AssetProvider>) override {
    return 0;
  }
  bool become_primary(const std::string& identifier, bool replace) override {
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
  bool held;     // another copy holds the root
  std::optional<int> exit;
  std::vector<std::pair<std::string, bool>> claims;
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
    if (c.held) other.emplace(lock_folder(root));
    BusBackend backend(c.primary);
    testing::internal::CaptureStderr();
    auto exit = claim_one_copy(backend, "app.test", root, c.restarted, milliseconds(100));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, c.exit) << c.name;
    EXPECT_EQ(backend.claims, c.claims) << c.name;
    EXPECT_EQ(std::filesystem::exists(root), c.root_made) << c.name;
    if (c.exit == kAnotherCopyRuns) {
      EXPECT_THAT(said, testing::StartsWith("brenk: another copy of BRENK is running")) << c.name;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    }
    if (!c.exit) {
      // Held for the process's life: a later copy finds it locked.
      auto later = lock_folder(root);
      EXPECT_TRUE(std::holds_alternative<FolderLockError>(later)) << c.name;
    }
  }
}

TEST(OneCopy, TheRestartMarkerIsReadOnceAndNotPassedOn) {
  const std::pair<const char*, bool> cases[] = {{"1", true}, {"yes", false}, {nullptr, false}};
  for (const auto& [value, restarted] : cases) {
    if (value) {
      setenv(host::kRestartMarker, value, 1);
    } else {
      unsetenv(host::kRestartMarker);
    }
    EXPECT_EQ(host::take_restart_marker(), restarted) << (value ? value : "unset");
    EXPECT_EQ(std::getenv(host::kRestartMarker), nullptr);
    EXPECT_FALSE(host::take_restart_marker());
  }
}

}  // namespace
}  // namespace brenk::shell
