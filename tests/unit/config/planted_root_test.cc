// Web-bundle roots in trees that another local user ("nobody") made first. Changing owners
// needs root, as the tests run here and in CI.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/folder_trust.h"
#include "config/web_root.h"
#include "support/temp_dir.h"

namespace brenk::config {
namespace {

namespace fs = std::filesystem;

// Falls back to id 65534 when the system has no "nobody" account.
uid_t nobody_uid() {
  struct passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

// Gives a group other than root's group 0, so a folder shared with it counts as open to others.
gid_t nogroup_gid() { return 65534; }

// Owner and group default to root, the user these tests run as; an ASSERT inside this helper only
// returns from the helper, so the case goes on to its own checks afterwards.
void make(const fs::path& folder, mode_t mode, uid_t owner = 0, gid_t group = 0) {
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

void link_as(const fs::path& link, const fs::path& to, uid_t owner) {
  fs::create_symlink(to, link);
  // lchown changes the owner of the link itself, not of its target, and a group of -1 leaves the
  // group as it is.
  ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

class PlantedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every case needs chown to another user, so without root the whole fixture is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's folders needs root";
  }
  test::TempDir tmp;
};

struct TrustCase {
  const char* name;
  // Plants the tree under the base folder; answers the folder to check.
  std::function<fs::path(const fs::path&)> plant;
  // Matched as a substring of the reason returned by make_trusted_folder.
  const char* refusal;  // part of the reason, or null when the folder is accepted
};

// Each case gets its own base folder, root-owned with mode 0755; plant builds the tree and returns
// the folder to make trusted, which may not exist yet.
TEST_F(PlantedRoot, RefusesFoldersOfOtherUsersOrOpenToThem) {
  const uid_t nobody = nobody_uid();
  const TrustCase cases[] = {
      {"own tree, made as needed", [](const fs::path& b) { return b / "a/b/web"; }, nullptr},
      {"root owned by nobody",
       [&](const fs::path& b) {
         make(b / "web", 0755, nobody);
         return b / "web";
       },
       "belongs to another user"},
      {"ancestor owned by nobody",
       [&](const fs::path& b) {
         // Only the ancestor is planted; share/id/web does not exist, and it must stay uncreated
         // after the refusal.
         make(b / "share", 0755, nobody);
         return b / "share/id/web";
       },
       "belongs to another user"},
      {"root writable by others",
       [](const fs::path& b) {
         make(b / "web", 0777);
         return b / "web";
       },
       "can be written by other users"},
      {"root writable by a shared group",
       [](const fs::path& b) {
         // With mode 0770 and group 65534 another group can write, while the next case with group
         // 0 and mode 0775 is accepted.
         make(b / "web", 0770, 0, nogroup_gid());
         return b / "web";
       },
       "can be written by other users"},
      {"root writable by the user's private group",
       [](const fs::path& b) {
         make(b / "web", 0775, 0, 0);
         return b / "web";
       },
       nullptr},
      {"ancestor writable by others",
       [](const fs::path& b) {
         // 0757 lets others write to the ancestor even though the group cannot.
         make(b / "share", 0757);
         return b / "share/web";
       },
       "can be written by other users"},
      {"sticky ancestor of root's, like /tmp",
       [](const fs::path& b) {
         // The sticky bit on a root-owned ancestor keeps others from replacing the child, so mode
         // 01777 there is accepted.
         make(b / "tmp", 01777);
         return b / "tmp/web";
       },
       nullptr},
      {"sticky ancestor of nobody's",
       [&](const fs::path& b) {
         // Being sticky does not help when another user owns the ancestor.
         make(b / "tmp", 01777, nobody);
         return b / "tmp/web";
       },
       "belongs to another user"},
      {"sticky root itself",
       [](const fs::path& b) {
         // On the folder itself the sticky bit does not excuse a mode that others can write.
         make(b / "web", 01777);
         return b / "web";
       },
       "can be written by other users"},
      {"link of nobody's to an own folder",
       [&](const fs::path& b) {
         make(b / "own", 0755);
         // The link belongs to nobody even though its target is ours, and a link's owner is
         // checked as well.
         link_as(b / "share", b / "own", nobody);
         return b / "share/web";
       },
       "is a link of another user"},
      {"own link to an own folder",
       [](const fs::path& b) {
         make(b / "own", 0755);
         // The relative target "own" resolves against the folder holding the link.
         link_as(b / "share", "own", 0);
         return b / "share/web";
       },
       nullptr},
      {"own link into nobody's folder",
       [&](const fs::path& b) {
         make(b / "theirs", 0755, nobody);
         // An own link does not help when its target belongs to another user.
         link_as(b / "share", b / "theirs", 0);
         return b / "share/web";
       },
       "belongs to another user"},
      {"a file where a folder belongs",
       [](const fs::path& b) {
         // A regular file stands where a path part must be a folder.
         test::write_file(b / "share", "x");
         return b / "share/web";
       },
       "is not a folder"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path base = tmp.path() / std::to_string(n++);
    make(base, 0755);
    fs::path folder = c.plant(base);
    std::error_code ec;
    // Records whether the folder existed before the call, so a refusal can be shown to have
    // created nothing; the error_code overload reports problems through ec instead of throwing.
    bool existed = fs::exists(folder, ec);
    auto problem = make_trusted_folder(folder, 0);
    if (!c.refusal) {
      EXPECT_EQ(problem, std::nullopt);
      // An accepted folder must exist afterwards, including the first case, where a/b/web was not
      // made beforehand.
      EXPECT_TRUE(fs::is_directory(folder));
    } else {
      ASSERT_NE(problem, std::nullopt);
      EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
      EXPECT_EQ(fs::exists(folder, ec), existed) << "nothing made below a refused folder";
    }
  }
}

struct TempHomeCase {
  const char* name;
  std::function<void(const fs::path&)> plant;  // given the last-resort home folder
  const char* refusal;
};

// With neither HOME nor an account's home the root lies in a folder under /tmp, which anyone
// could have made first: only the user's own with mode 0700 is used.
TEST_F(PlantedRoot, UsesOnlyItsOwnPrivateTemporaryHome) {
  const uid_t nobody = nobody_uid();
  const TempHomeCase cases[] = {
      {"made by the program", [](const fs::path&) {}, nullptr},
      {"its own from an earlier run", [](const fs::path& h) { make(h, 0700); }, nullptr},
      {"made first by nobody", [&](const fs::path& h) { make(h, 0700, nobody, nogroup_gid()); },
       "belongs to another user"},
      {"its own with a wider mode", [](const fs::path& h) { make(h, 0755); }, "mode not 0700"},
      {"a link to its own private folder",
       [](const fs::path& h) {
         make(h.parent_path() / "real", 0700);
         link_as(h, "real", 0);
       },
       "is a link"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path base = tmp.path() / std::to_string(n++);
    // The base has mode 01777 so it stands in the place of /tmp.
    make(base, 01777);
    // The folder name has the "<id>-<uid>" form that choose_home gives, "id.x-1000" for uid 1000,
    // here "id.x-0" for root; true marks the home as temporary.
    platform::HomeFolder home{base / "id.x-0", true};
    c.plant(home.path);
    // The result holds either the accepted root path or the reason for refusal as a string.
    auto found = checked_web_bundle_root("id.x", home, std::nullopt, 0);
    if (!c.refusal) {
      auto* root = std::get_if<fs::path>(&found);
      ASSERT_NE(root, nullptr) << std::get<std::string>(found);
      EXPECT_EQ(*root, home.path / ".local/share/id.x/web");
      struct stat st {};
      // lstat reads the home path itself, so a link is not followed, and the mode must be exactly
      // 0700 whether the program made it or found it.
      ASSERT_EQ(::lstat(home.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    } else {
      auto* why = std::get_if<std::string>(&found);
      ASSERT_NE(why, nullptr);
      EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
      // A refused home gets no .local tree made inside it.
      EXPECT_FALSE(fs::exists(home.path / ".local")) << "nothing made in a refused folder";
    }
  }
}

}  // namespace
}  // namespace brenk::config
