/*
 * Tests the launch log. append_log_line adds one line to the file at log_path, and once the file
 * grows past 400,000 bytes it trims the file to its newest 300 lines. split_log_lines splits text
 * the same way the trim does, and read_log returns up to a given number of the newest records that
 * parse. The PublishedLog fixture drives log_event and the "web_note" and "web_log" commands
 * against the process-wide published record, emptying that record and deleting the log file before
 * each test.
 */
#include "webota/launch_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/call.h"
#include "support/published_log.h"
#include "support/temp_dir.h"
#include "support/trial_fixture.h"
#include "webota/log_commands.h"
#include "webota/updater_global.h"

namespace brenk::webota {
namespace {

using host::Json;
using test::read_file;
using test::write_file;

// Lines of `width` bytes each (newline included), numbered so the kept ones can be told apart.
std::string numbered_lines(std::size_t count, std::size_t width, const char* eol = "\n") {
  // Each line is padded with spaces to `width` minus the line-end length; for example, width 100
  // with "\r\n" gives 98 bytes of text. A width too small would let resize cut the JSON short.
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "{\"n\":" + std::to_string(i) + "}";
    line.resize(width - std::string(eol).size(), ' ');
    out += line + eol;
  }
  return out;
}

// A file of exactly 400,000 bytes is left whole. Only the following append, which pushes it past
// the limit, triggers the trim.
TEST(LaunchLogFile, TrimsOnlyPastTheThreshold) {
  test::TempDir dir;
  auto file = log_path(dir.path());
  // 3999 lines of 100 bytes, then an append of 99 + "\n" reaches exactly 400,000.
  write_file(file, numbered_lines(3999, 100));
  append_log_line(dir.path(), std::string(99, 'x'));
  EXPECT_EQ(std::filesystem::file_size(file), 400'000u);

  append_log_line(dir.path(), "{\"last\":true}");
  std::string text = read_file(file);
  auto lines = split_log_lines(text);
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines.back(), "{\"last\":true}");
  // 4,001 lines exist before the trim: 3,999 numbered ones, the line of x's and the new record.
  // The newest 300 are numbers 3701 to 3998, then the x line and the record.
  EXPECT_EQ(lines.front().substr(0, 10), "{\"n\":3701}");
  EXPECT_EQ(text.back(), '\n');
}

TEST(LaunchLogFile, TrimDropsCarriageReturnsAndKeepsLinesAroundInvalidBytes) {
  test::TempDir dir;
  auto file = log_path(dir.path());
  // Each line ends in "\r\n", and the trim must rewrite them with "\n" alone while still keeping
  // 300.
  write_file(file, numbered_lines(4001, 100, "\r\n"));
  append_log_line(dir.path(), "{}");
  std::string text = read_file(file);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(split_log_lines(text).size(), 300u);

  // One byte that is not UTF-8 among the kept lines, one among the dropped ones.
  std::string lines = numbered_lines(4001, 100);
  lines[50] = '\xff';
  lines[lines.size() - 150] = '\xc3';
  write_file(file, lines);
  append_log_line(dir.path(), "{\"last\":true}");
  text = read_file(file);
  auto kept = split_log_lines(text);
  ASSERT_EQ(kept.size(), 300u);
  EXPECT_EQ(kept.front().substr(0, 10), "{\"n\":3702}");
  EXPECT_EQ(kept.back(), "{\"last\":true}");
  EXPECT_NE(kept[297].find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(read_log(dir.path(), 300).size(), 299u);  // the damaged line no longer parses
}

TEST(LaunchLogFile, ATornLastLineDoesNotSwallowTheNextRecord) {
  test::TempDir dir;
  auto file = log_path(dir.path());
  // The three starting contents are a torn last line with no newline, a complete line, and an
  // empty file. Without a newline first, the torn text would join the new record and parse as
  // {"torn":{"b":2}}.
  for (const char* before : {"{\"a\":1}\n{\"torn\":", "{\"a\":1}\n", ""}) {
    write_file(file, before);
    append_log_line(dir.path(), "{\"b\":2}");
    EXPECT_EQ(read_log(dir.path(), 30).back(), (Json{{"b", 2}})) << before;
    EXPECT_EQ(read_file(file).find("\n\n"), std::string::npos) << before;
  }
}

TEST(LaunchLogFile, SplitsLinesAsTheTrimDoes) {
  // "\r\n" counts as one line end, and a final newline adds no empty line, but empty lines between
  // two line ends are kept.
  EXPECT_EQ(split_log_lines("a\nb\r\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(split_log_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(split_log_lines("\n\n"), (std::vector<std::string_view>{"", ""}));
  EXPECT_TRUE(split_log_lines("").empty());
}

TEST(LaunchLogFile, ReadSkipsDamagedLinesAndKeepsTheNewest) {
  test::TempDir dir;
  EXPECT_EQ(read_log(dir.path(), 30), Json::array());
  // The unparsable "{broken" and the torn last line are skipped. dump shows keys in sorted order,
  // which is why "a" comes before "b" in the second record.
  write_file(log_path(dir.path()), "{\"a\":1}\n{broken\n{\"b\":2,\"a\":3}\n{\"c\":");
  EXPECT_EQ(read_log(dir.path(), 30).dump(), R"([{"a":1},{"a":3,"b":2}])");
  // The count takes the newest records first, and a count of 0 gives an empty array.
  EXPECT_EQ(read_log(dir.path(), 1).dump(), R"([{"a":3,"b":2}])");
  EXPECT_EQ(read_log(dir.path(), 0), Json::array());
}

TEST(PageNotes, NamesAndDetailsAreCut) {
  // Only ASCII letters, digits and underscores are kept, which is why "é" and the punctuation
  // vanish. The kept part is capped at 32 characters after the "page_" prefix.
  EXPECT_EQ(page_event_name("boot"), "page_boot");
  EXPECT_EQ(page_event_name("a b-c.d_é1"), "page_abcd_1");
  EXPECT_EQ(page_event_name("!!!"), "page_");
  EXPECT_EQ(page_event_name(std::string(40, 'k')), "page_" + std::string(32, 'k'));
}

// The published record is process-wide and set once, so these tests share its root.
class PublishedLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = test::published_log_root(); }
  // Other suites may have left a bundle active or a generation counted in the record.
  void SetUp() override {
    test::emptied_published_record();
    // Deleting the log file lets each test count records from zero.
    std::filesystem::remove(log_path(root_));
  }
  static std::filesystem::path root_;
};
std::filesystem::path PublishedLog::root_;

// Keys are sorted at both levels. "active" null and "gen" 0 come from the emptied record, and the
// timestamp "t" comes last.
TEST_F(PublishedLog, RecordsHaveSortedKeys) {
  log_event("launch", {{"trial", false}, {"shell", "1.2.0"}, {"pick", nullptr}});
  std::string text = read_file(log_path(root_));
  ASSERT_EQ(text.rfind("{\"active\":null,\"d\":{\"pick\":null,\"shell\":\"1.2.0\",\"trial\":false},"
                       "\"ev\":\"launch\",\"gen\":0,\"t\":",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(PublishedLog, WebNoteAndWebLogRoundTrip) {
  EXPECT_EQ(std::get<Json>(test::call("web_note", Json{{"ev", "boot"}, {"detail", nullptr}})),
            nullptr);
  std::string long_detail(2000, 'z');
  // A 2,000-character detail is stored cut to 1,500 characters, and the name "x y" becomes
  // "page_xy".
  test::call("web_note", Json{{"ev", "x y"}, {"detail", long_detail}});
  for (int i = 0; i < 40; ++i) log_event("tick", {{"i", i}});

  auto all = std::get<Json>(test::call("web_log", Json{{"lines", 1000}}));
  ASSERT_EQ(all.size(), 42u);
  EXPECT_EQ(all[0]["ev"], "page_boot");
  EXPECT_EQ(all[0]["d"], Json({{"detail", nullptr}}));
  EXPECT_EQ(all[1]["ev"], "page_xy");
  EXPECT_EQ(all[1]["d"]["detail"].get<std::string>().size(), 1500u);

  // With "lines" absent or null, web_log returns the newest 30 records; with 0 it returns an empty
  // array.
  auto recent = std::get<Json>(test::call("web_log", Json::object()));
  ASSERT_EQ(recent.size(), 30u);
  EXPECT_EQ(recent.back()["d"]["i"], 39);
  EXPECT_EQ(std::get<Json>(test::call("web_log", Json{{"lines", nullptr}})).size(), 30u);
  EXPECT_EQ(std::get<Json>(test::call("web_log", Json{{"lines", 0}})), Json::array());
}

TEST_F(PublishedLog, CapsReadsAtThreeHundred) {
  // Of 310 records, the read is capped at 300, so the oldest one returned is i = 10.
  for (int i = 0; i < 310; ++i) log_event("tick", {{"i", i}});
  auto answer = std::get<Json>(test::call("web_log", Json{{"lines", 1000}}));
  ASSERT_EQ(answer.size(), 300u);
  EXPECT_EQ(answer.front()["d"]["i"], 10);
}

}  // namespace
}  // namespace brenk::webota
