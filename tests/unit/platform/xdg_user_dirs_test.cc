/*
 * Checks xdg_user_dir, which takes the text of a user-dirs settings file, a key and a home folder,
 * and returns the folder set for that key with "$HOME" replaced by the home, or no value when no
 * line gives a quoted absolute or $HOME-based path. Each case pairs one settings text with the
 * expected path, covering comments, spacing, escaped quotes, repeated keys and refused forms.
 */
#include "platform/xdg_user_dirs.h"

#include <gtest/gtest.h>

namespace brenk::platform {
namespace {

struct DirsCase {
  const char* settings;
  const char* expected;  // null: none
};

TEST(XdgUserDirs, DownloadFolderFromTheSettingsText) {
  const DirsCase cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR = "
       "\"$HOME/Téléchargements\"",
       "/home/u/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/home/u/My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"relative\"\n",
       "/home/u/a"},  // invalid lines are skipped
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", nullptr},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", nullptr},
      {"XDG_DOWNLOAD_DIR=$HOME/dl\n", nullptr},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n", nullptr},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", nullptr},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/x\"\n", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // The home is fixed at /home/u, so "$HOME/Downloads" traces to "/home/u/Downloads" and a bare
    // "$HOME" to "/home/u".
    auto dir = xdg_user_dir(c.settings, "XDG_DOWNLOAD_DIR", "/home/u");
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(*dir, std::filesystem::path(c.expected));
    } else {
      // The streamed message is built only when the expectation fails, which is exactly when dir
      // holds a value to print.
      EXPECT_FALSE(dir.has_value()) << *dir;
    }
  }
}

}  // namespace
}  // namespace brenk::platform
