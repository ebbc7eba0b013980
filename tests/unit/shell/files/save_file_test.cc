/*
 * Tests the save_file command through the dispatcher, with a headless desktop installed as the
 * platform. SetUp points the desktop's home, temp and Downloads folders into a fresh temp
 * directory. Each test sends bytes with optional X-File-Name and x-file-mode headers. It then
 * checks the answered path, the file's contents, and whether the desktop opened or revealed the
 * file. The cases cover name decoding and cleaning, numbering of taken names, the preview folder,
 * failures that must leave no file behind, and the need for a usable HOME when no Downloads folder
 * is configured.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/headless/headless_desktop.h"
#include "support/call.h"
#include "support/temp_dir.h"

namespace brenk::shell {
namespace {

namespace fs = std::filesystem;
using host::Json;

class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before install so that TearDown can put the earlier platform back.
    saved_ = platform::current();
    desktop_ = std::make_shared<platform::HeadlessDesktop>();
    desktop_->user_folders.home = dir_.path();
    desktop_->user_folders.temp = dir_.path() / "tmp";
    // Creates the folder first, because a missing Downloads folder is one of the failure cases
    // tested below.
    use_downloads(dir_.path() / "Downloads");
    // Only the desktop part of the platform is given; the other two parts are null.
    platform::install({desktop_, nullptr, nullptr});
  }
  void TearDown() override { platform::install(saved_); }

  void use_downloads(const fs::path& folder) {
    fs::create_directories(folder);
    desktop_->user_folders.downloads = folder;
  }
  fs::path downloads() const { return *desktop_->user_folders.downloads; }
  // SetUp does not create the tmp folder; the preview tests expect the save to make this folder
  // with owner-only permissions.
  fs::path previews() const { return desktop_->user_folders.temp / "BRENK previews"; }

  static host::Answer save(const std::string& bytes, std::optional<std::string> name,
                           std::optional<std::string> mode = std::nullopt) {
    host::Headers headers;
    // A header is added only when a value is given, so nullopt tests an absent header, which is
    // not the same as an empty name.
    if (name) headers.add("X-File-Name", *name);
    if (mode) headers.add("x-file-mode", *mode);
    return test::call("save_file", host::Bytes(bytes.begin(), bytes.end()), std::move(headers));
  }

  // The answered path, which must name a file holding `bytes`.
  static fs::path saved_path(const host::Answer& answer, const std::string& bytes) {
    // A failed save adds a test failure showing the error text and returns an empty path, so the
    // caller's path comparison also fails.
    const Json* json = std::get_if<Json>(&answer);
    if (!json || !json->is_string()) {
      ADD_FAILURE() << "not a path: " << std::get<host::ErrorAnswer>(answer).value;
      return {};
    }
    fs::path file = json->get<std::string>();
    EXPECT_EQ(test::read_file(file), bytes) << file;
    return file;
  }

  static std::string error_text(const host::Answer& answer) {
    const auto* error = std::get_if<host::ErrorAnswer>(&answer);
    return error ? error->value.get<std::string>() : "(no error)";
  }

  // Counts every entry, including folders and links, so tests can prove that no stray or partial
  // file remains.
  static std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  test::TempDir dir_;
  platform::Platform saved_;
  std::shared_ptr<platform::HeadlessDesktop> desktop_;
};

// header is the raw X-File-Name value (nullopt means no header), saved_as is the expected name in
// Downloads, and opened says whether the desktop opened the file rather than revealed it.
struct NameCase {
  std::optional<std::string> header;
  std::string saved_as;
  bool opened;  // else revealed
};

TEST_F(SaveFile, NamesAreDecodedCleanedAndSplit) {
  // Names are percent-decoded, then separators and control characters become '-', and blank or
  // dot-only names fall back to "BRENK export". For example, "Q3%2FQ4%20report.pdf" decodes to
  // "Q3/Q4 report.pdf" and the slash becomes '-'. An invalid escape such as "%ZZ", or a trailing
  // "%", is kept as it is, and "%FF" becomes U+FFFD. Here only the pdf, csv, xlsx, txt, json and
  // png names are opened; .gz, .ics and names without an extension are revealed.
  const NameCase cases[] = {
      {"Q3%2FQ4%20report.pdf", "Q3-Q4 report.pdf", true},
      {"a:b.csv", "a-b.csv", true},
      {"Report.PDF", "Report.PDF", true},
      {"tour.2025.pdf", "tour.2025.pdf", true},
      {"caf%C3%A9%20%E2%80%93%20list.xlsx", "caf\u00e9 \u2013 list.xlsx", true},
      {"README", "README", false},
      {"notes.", "notes.", false},
      {".ics", ".ics", false},
      {"archive.tar.gz", "archive.tar.gz", false},
      {"", "BRENK export", false},
      {"%20%20", "BRENK export", false},
      {"%E2%80%83%09", "\u2003-",
       false},  // a tab is a control character, so not blank after cleaning
      {"%E2%80%83", "BRENK export", false},
      {"..", "BRENK export", false},
      {".", "BRENK export", false},
      {"%2E%2E", "BRENK export", false},
      {std::nullopt, "BRENK export", false},
      {"caf\xC3\xA9.pdf", "BRENK export", false},  // bytes above 0x7E: the header counts as absent
      {"..%2F..%2Fetc%2Fpasswd", "..-..-etc-passwd", false},
      {"a%5Cb%00c%0Ad%7F.txt", "a-b-c-d-.txt", true},
      {"x%C2%85y%C2%A0z.txt", "x-y\u00a0z.txt", true},  // U+0085 is a control, U+00A0 is not
      {"%ZZ+50%.json", "%ZZ+50%.json", true},
      {"%FF.png", "\uFFFD.png", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(absent)"));
    // Each case gets its own Downloads folder, so names from earlier cases never cause numbering,
    // and entries()==1 checks only this save.
    use_downloads(dir_.path() / "cases" / std::to_string(n++));
    // opened() and revealed() build up across cases, so the test compares growth from these
    // counts.
    auto before_open = desktop_->opened().size(), before_reveal = desktop_->revealed().size();
    fs::path file = saved_path(save("doc", c.header), "doc");
    EXPECT_EQ(file, downloads() / c.saved_as);
    EXPECT_EQ(entries(downloads()), 1u);
    EXPECT_EQ(desktop_->opened().size() - before_open, c.opened ? 1u : 0u);
    EXPECT_EQ(desktop_->revealed().size() - before_reveal, c.opened ? 0u : 1u);
  }
  // Each case folder is a single entry, so equality shows that nothing, such as the "..%2F.."
  // name, was written into "cases" itself.
  EXPECT_EQ(entries(dir_.path() / "cases"), std::size(cases));  // nothing landed beside them
}

TEST_F(SaveFile, TakenNamesGetTheNextNumberBeforeTheExtension) {
  // Each body names its expected file, so saved_path proves every save went to a new file and none
  // overwrote another; numbering starts at 2.
  for (const char* expected : {"report.pdf", "report (2).pdf", "report (3).pdf"}) {
    std::string bytes = std::string("copy of ") + expected;
    EXPECT_EQ(saved_path(save(bytes, "report.pdf"), bytes), downloads() / expected);
  }
  EXPECT_EQ(desktop_->opened(),
            (std::vector<std::string>{(downloads() / "report.pdf").string(),
                                      (downloads() / "report (2).pdf").string(),
                                      (downloads() / "report (3).pdf").string()}));

  EXPECT_EQ(saved_path(save("1", "archive.tar.gz"), "1"), downloads() / "archive.tar.gz");
  // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
  // (2).gz"; a name with no dot gets the number at its end.
  EXPECT_EQ(saved_path(save("2", "archive.tar.gz"), "2"), downloads() / "archive.tar (2).gz");
  EXPECT_EQ(saved_path(save("r", "README"), "r"), downloads() / "README");
  EXPECT_EQ(saved_path(save("r2", "README"), "r2"), downloads() / "README (2)");
  EXPECT_EQ(
      desktop_->revealed(),
      (std::vector<fs::path>{downloads() / "archive.tar.gz", downloads() / "archive.tar (2).gz",
                             downloads() / "README", downloads() / "README (2)"}));
}

// A directory, a dangling symlink and a regular file hold the first three names. The save moves on
// to "(4)", creates nothing at the link's target, and leaves the old file and the directory as
// they were.
TEST_F(SaveFile, AnythingHoldingTheNameIsSkippedAndNeverWrittenThrough) {
  fs::create_directory(downloads() / "report.pdf");
  fs::path elsewhere = dir_.path() / "elsewhere.pdf";
  // The link's target does not exist, so a check that followed links would see the name as free;
  // elsewhere staying absent shows the name was skipped.
  fs::create_symlink(elsewhere, downloads() / "report (2).pdf");  // a link to nothing yet
  test::write_file(downloads() / "report (3).pdf", "old");

  EXPECT_EQ(saved_path(save("new", "report.pdf"), "new"), downloads() / "report (4).pdf");
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(test::read_file(downloads() / "report (3).pdf"), "old");
  EXPECT_TRUE(fs::is_directory(downloads() / "report.pdf"));
}

TEST_F(SaveFile, ZeroByteBodyWritesAnEmptyFile) {
  fs::path file = saved_path(save("", "empty.csv"), "");
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(SaveFile, ModesChooseTheFolderAndWhetherToOpen) {
  // Only the exact lowercase mode is recognised, so "Preview" acts like no mode: Downloads, then
  // opened.
  fs::path file = saved_path(save("a", "a.pdf", "Preview"), "a");  // exact letter case only
  EXPECT_EQ(file, downloads() / "a.pdf");

  file = saved_path(save("b", "b.pdf", "preview"), "b");
  EXPECT_EQ(file, previews() / "b.pdf");
  // The previews folder is created as rwx for the owner only (0700).
  EXPECT_EQ(fs::status(previews()).permissions() & fs::perms::all, fs::perms::owner_all);

  // "selftest" also writes to the previews folder, but the file is neither opened nor revealed:
  // opened lists only a and b, and d.bin is not revealed.
  file = saved_path(save("c", "c.pdf", "selftest"), "c");
  EXPECT_EQ(file, previews() / "c.pdf");
  EXPECT_EQ(desktop_->opened(), (std::vector<std::string>{(downloads() / "a.pdf").string(),
                                                          (previews() / "b.pdf").string()}));

  saved_path(save("d", "d.bin", "selftest"), "d");
  EXPECT_TRUE(desktop_->revealed().empty());
}

TEST_F(SaveFile, APreviewsFolderThatIsNotOursIsRefused) {
  fs::create_directories(desktop_->user_folders.temp);
  fs::path planted = dir_.path() / "planted";
  fs::create_directory(planted);
  // The previews path is a symlink to a folder made elsewhere; the save is refused and nothing is
  // written into the link's target.
  fs::create_directory_symlink(planted, previews());
  EXPECT_EQ(error_text(save("x", "x.pdf", "preview")),
            "the previews folder is not this user's own folder: " + previews().string());
  EXPECT_EQ(entries(planted), 0u);
}

TEST_F(SaveFile, FailuresAnswerTheSystemsTextAndLeaveNothing) {
  // A JSON body instead of raw bytes is refused before any name is looked at.
  EXPECT_EQ(error_text(test::call("save_file", Json{{"name", "x.pdf"}})), "expected file bytes");

  // Downloads names a folder that does not exist; the answer is the system's ENOENT text, and the
  // folder is not created.
  desktop_->user_folders.downloads = dir_.path() / "no-downloads";
  EXPECT_EQ(error_text(save("x", "x.pdf")), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_.path() / "no-downloads"));  // never created
  EXPECT_TRUE(desktop_->opened().empty());
}

TEST_F(SaveFile, OverLongNamesFailWithoutTouchingOtherFiles) {
  // 251 'x' plus ".pdf" is 255 bytes. The second save needs " (2)", which makes 259 bytes, and "y"
  // + longest is 256, so both fail with ENAMETOOLONG.
  std::string longest = std::string(251, 'x') + ".pdf";  // 255 bytes, the file system's limit
  EXPECT_EQ(saved_path(save("1", longest), "1"), downloads() / longest);
  // The numbered name no longer fits, and the first file stays as it was.
  EXPECT_EQ(error_text(save("2", longest)), "File name too long (os error 36)");
  EXPECT_EQ(error_text(save("3", "y" + longest)), "File name too long (os error 36)");
  EXPECT_EQ(test::read_file(downloads() / longest), "1");
  EXPECT_EQ(entries(downloads()), 1u);
}

TEST_F(SaveFile, AFileCutShortByAWriteErrorIsRemoved) {
  // Lowers RLIMIT_FSIZE to 4 bytes and ignores SIGXFSZ, so the oversize write fails with EFBIG
  // instead of killing the process. Both are restored before any expectation is checked.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  host::Answer answer = save("more than four bytes", "big.csv");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error_text(answer), "File too large (os error 27)");
  EXPECT_EQ(entries(downloads()), 0u);
}

// Clears the configured Downloads folder, so the command has to find it through HOME; the original
// HOME is kept for TearDown.
class HomeVariable : public SaveFile {
 protected:
  void SetUp() override {
    SaveFile::SetUp();
    desktop_->user_folders.downloads.reset();
    if (const char* home = std::getenv("HOME")) home_ = home;
  }
  void TearDown() override {
    if (home_) setenv("HOME", home_->c_str(), 1);
    SaveFile::TearDown();
  }
  std::optional<std::string> home_;
};

TEST_F(HomeVariable, DownloadsNeedsAUsableHome) {
  unsetenv("HOME");
  EXPECT_EQ(error_text(save("x", "x.pdf")), "environment variable not found");
  // A HOME with a byte that is not valid UTF-8 gives the invalid-unicode error, which shows the
  // byte as U+FFFD.
  setenv("HOME", "/home/\xFF", 1);
  EXPECT_EQ(error_text(save("x", "x.pdf")),
            "environment variable was not valid unicode: \"/home/\uFFFD\"");
  // Previews do not depend on the home folder.
  EXPECT_EQ(saved_path(save("y", "y.pdf", "selftest"), "y"), previews() / "y.pdf");
}

}  // namespace
}  // namespace brenk::shell
