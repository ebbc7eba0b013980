#include "common/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.h"

namespace brenk {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateFolder, MadeForThisUserAloneAndRefusedWhenOthersCouldChangeIt) {
  test::TempDir dir;
  // A missing folder and its missing parents are made for this user alone.
  fs::path deep = dir.path() / "cache" / "id";
  EXPECT_EQ(make_private_folder(deep), std::nullopt);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "cache"), 0700u);
  EXPECT_EQ(make_private_folder(deep), std::nullopt);  // found again as it is

  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> prepare;  // false: cannot be set up here
    std::string refusal;                           // after the path
  } cases[] = {
      {"others may write",
       [](const fs::path& p) { return fs::create_directory(p) && ::chmod(p.c_str(), 0777) == 0; },
       "others may write in "},
      {"the group may write",
       [](const fs::path& p) { return fs::create_directory(p) && ::chmod(p.c_str(), 0770) == 0; },
       "others may write in "},
      {"a link to an own folder",
       [&](const fs::path& p) {
         fs::create_symlink(deep, p);
         return true;
       },
       " is a link"},
      {"a file",
       [](const fs::path& p) {
         test::write_file(p, "x");
         return true;
       },
       " is not a folder"},
      // Only a privileged test run can give a folder away.
      {"another user's",
       [](const fs::path& p) {
         return fs::create_directory(p) && ::chown(p.c_str(), 65534, 65534) == 0;
       },
       " belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = dir.path() / c.name;
    if (!c.prepare(folder)) continue;
    auto refusal = make_private_folder(folder);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find(folder.string()), std::string::npos) << *refusal;
  }
}

}  // namespace
}  // namespace brenk
