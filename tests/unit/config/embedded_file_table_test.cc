/*
 * Checks that a folder packed by pack_web into a perfect-hash table of compressed streams reads
 * back through EmbeddedFileTable byte for byte. The PackedFolder fixture writes files_ into a
 * temporary folder and packs it. It keeps table_ together with entries_ and view_, which
 * table_view derives from it. with_stream swaps one entry's stored stream so corrupt input can be
 * fed without repacking. Other tests cover exact key matching, slot order in iter, repeatable
 * packing, the hash layout alone for large key sets, and the table built into the program against
 * the web-dist build folder.
 */
#include "config/embedded_file_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>

#include "config/embedded_files.h"
#include "host/command.h"
#include "pack_web.h"
#include "support/temp_dir.h"

namespace brenk::config {
namespace {

namespace fs = std::filesystem;

host::Bytes to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The fixed seed makes the bytes the same on every run, and the low 8 bits of each draw give bytes
// with little pattern, so the stored stream stays large and can be cut at several 4096-byte marks.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Line numbers wrap at 977, so the text repeats and spans many decoder pieces once compressed;
// resize trims the last line so the result is exactly n bytes.
std::string script_text(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "export const v" + std::to_string(i % 977) + " = () => fetch('/api');\n";
  s.resize(n);
  return s;
}

// A small web folder: text that spans many decoder pieces, incompressible bytes, nested and
// oddly named paths, an empty file and an empty folder (which must not become an entry).
class PackedFolder : public ::testing::Test {
 protected:
  // Keys start with "/", so substr(1) turns each into a path relative to the temporary folder, and
  // create_directories makes nested parents such as deep/x/y first.
  void SetUp() override {
    files_ = {
        {"/index.html", "<!doctype html><title>BRENK</title>"},
        {"/assets/index-DgRNMDMo.js", script_text(300'000)},
        {"/fonts/Inter-latin.woff2", random_bytes(20'000, 7)},
        {"/a b/100%.txt", "space and percent"},
        {"/Upper/Case.CSS", "body{}"},
        {"/deep/x/y/z.json", "{\"z\":1}"},
        {"/empty.txt", ""},
    };
    for (const auto& [key, bytes] : files_) {
      const fs::path file = dir_.path() / key.substr(1);
      fs::create_directories(file.parent_path());
      test::write_file(file, bytes);
    }
    // This folder holds no files, so the entry count check and the "/no-files-here" miss in
    // KeysMatchOnlyByteForByte both depend on it adding no entry.
    fs::create_directories(dir_.path() / "no-files-here");
    // Two jobs here and one job in PackingRepeatsExactly must give identical output, so the thread
    // count may not change the result.
    table_ = pack_web::pack(pack_web::read_folder(dir_.path()), {.quality = 5, .jobs = 2});
    view_ = pack_web::table_view(table_, entries_);
  }

  // A table over the same layout whose entry for `key` stores `stream` instead.
  EmbeddedFileTable with_stream(const std::string& key, std::string_view stream) {
    // Copying entries_ afresh on each call means an earlier swap never leaks into the next table;
    // the returned table points into changed_ and into stream, so it must be used before the next
    // call and while stream is alive.
    changed_ = entries_;
    for (auto& e : changed_) {
      if (std::string_view(e.key, e.key_len) == key) {
        e.value = reinterpret_cast<const unsigned char*>(stream.data());
        e.value_len = stream.size();
      }
    }
    auto view = view_;
    view.entries = changed_.data();
    return EmbeddedFileTable(view);
  }

  // Returns the compressed stream held for key, or an empty string when phf::find finds no entry.
  std::string stored(const std::string& key) const {
    const auto* e = phf::find(view_, key);
    return e ? std::string(reinterpret_cast<const char*>(e->value), e->value_len) : std::string();
  }

  test::TempDir dir_;
  std::map<std::string, std::string> files_;
  pack_web::PackedTable table_;
  std::vector<phf::Entry> entries_, changed_;
  phf::TableView view_{};
};

// With 7 files the layout uses (7 + 4) / 5 = 2 pairs, the same rule checked in PerfectHashLayout.
TEST_F(PackedFolder, EveryFileComesBackWithItsExactBytes) {
  const EmbeddedFileTable table(view_);
  ASSERT_EQ(view_.entry_count, files_.size());
  EXPECT_EQ(view_.pair_count, 2u);
  for (const auto& [key, bytes] : files_) {
    const auto got = table.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, to_bytes(bytes)) << key;
  }
}

// iter hands over each key with its still-compressed stream, so decoding it must give the original
// file; the keys must come in the same order as entries_, and after sorting adjacent_find finds no
// key given twice.
TEST_F(PackedFolder, IterYieldsStoredStreamsInSlotOrder) {
  const EmbeddedFileTable table(view_);
  std::vector<std::string> keys;
  table.iter([&](std::string_view key, std::string_view stored) {
    keys.emplace_back(key);
    const auto decoded = brotli_decode(stored);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, to_bytes(files_.at(std::string(key))));
  });
  ASSERT_EQ(keys.size(), files_.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(keys[i], std::string_view(entries_[i].key, entries_[i].key_len));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// Keys are compared as raw bytes: case, a missing or extra slash, trailing space, folder prefixes
// and percent-escaped forms all miss.
TEST_F(PackedFolder, KeysMatchOnlyByteForByte) {
  const EmbeddedFileTable table(view_);
  for (const char* key :
       {"/INDEX.html", "/Index.html", "/upper/case.css", "/Upper/Case.css", "index.html",
        "/index.htm", "/index.html/", "/index.html ", "/", "", "/deep", "/deep/x/y",
        "/no-files-here", "/a%20b/100%.txt", "/missing.js"}) {
    EXPECT_FALSE(table.get(key)) << key;
  }
  // The length of 12 keeps the trailing NUL in the key, so a lookup that stopped at the NUL would
  // match "/index.html" wrongly.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0", 12)));
  // An empty file is present and gives empty bytes, which is not the same as an absent key.
  EXPECT_EQ(table.get("/empty.txt"), host::Bytes{});
}

TEST_F(PackedFolder, BrokenStreamsGiveNone) {
  const std::string big = stored("/fonts/Inter-latin.woff2");
  const std::string text = stored("/assets/index-DgRNMDMo.js");
  // Ensures every cut at and past 4096 lies inside the stream.
  ASSERT_GT(big.size(), 3 * 4096u);
  // Cuts at 0, 1, around the 4096 and 8192 marks and one byte short of the end: every truncated
  // stream must give none, never a partial file.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                          std::size_t{4097}, std::size_t{8192}, big.size() - 1}) {
    EXPECT_FALSE(with_stream("/fonts/Inter-latin.woff2", std::string_view(big).substr(0, cut))
                     .get("/fonts/Inter-latin.woff2"))
        << "cut at " << cut;
  }
  // The step is a fiftieth of the stream, at least 1, so about fifty cuts cover the whole text
  // stream.
  for (std::size_t cut = 0; cut < text.size(); cut += std::max<std::size_t>(1, text.size() / 50)) {
    EXPECT_FALSE(with_stream("/assets/index-DgRNMDMo.js", std::string_view(text).substr(0, cut))
                     .get("/assets/index-DgRNMDMo.js"))
        << "cut at " << cut;
  }
  // A short stream that is not a valid encoding also gives none.
  EXPECT_FALSE(with_stream("/index.html", "\xff\xff\xff\xff").get("/index.html"));
  // Other entries still decode.
  EXPECT_TRUE(with_stream("/index.html", "\xff\xff\xff\xff").get("/Upper/Case.CSS"));
}

// Repacking with one job must reproduce the seed, the pairs, the blob and the generated assembly
// text exactly.
TEST_F(PackedFolder, PackingRepeatsExactly) {
  const auto again = pack_web::pack(pack_web::read_folder(dir_.path()), {.quality = 5, .jobs = 1});
  EXPECT_EQ(again.seed, table_.seed);
  EXPECT_EQ(again.pairs, table_.pairs);
  EXPECT_EQ(again.blob, table_.blob);
  EXPECT_EQ(pack_web::assembly_text(again, "/b/web.bin", "sym"),
            pack_web::assembly_text(table_, "/b/web.bin", "sym"));
}

// value_len carries each name's index i and value is null, so a found entry whose value_len equals
// i proves that every key reaches its own entry; pair_count is (n + 4) / 5, giving 1, 1, 249 and
// 1000 for these sizes.
TEST(PerfectHashLayout, PlacesLargeKeySetsInOneSlotEach) {
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{1242}, std::size_t{5000}}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i)
      names.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
    std::vector<std::string_view> keys(names.begin(), names.end());
    const auto layout = pack_web::build_layout(keys);
    ASSERT_TRUE(layout) << n;
    std::vector<phf::Entry> entries;
    // layout->order lists name indices in slot order, so entries are built in that order.
    for (std::size_t i : layout->order)
      entries.push_back({names[i].data(), names[i].size(), nullptr, i});
    // Pairs are stored flat, two values per pair, hence the division by 2.
    const phf::TableView view{layout->seed, layout->pairs.data(), layout->pairs.size() / 2,
                              entries.data(), entries.size()};
    EXPECT_EQ(view.pair_count, (n + 4) / 5);
    for (std::size_t i = 0; i < n; ++i) {
      const auto* e = phf::find(view, names[i]);
      ASSERT_NE(e, nullptr) << names[i];
      EXPECT_EQ(e->value_len, i);
    }
  }
  // (1242 + 4) / 5 = 249, agreeing with the view built above.
  EXPECT_EQ(phf::pair_count_for(1242), 249u);
  // A default-constructed view has no entries, and get on it gives none.
  const phf::TableView empty{};
  EXPECT_FALSE(EmbeddedFileTable(empty).get("/index.html"));
}

// Every regular file under web-dist must come back exactly, and iter must count no more entries
// than there are files, so the table holds nothing extra.
TEST(ProgramFileTable, HoldsTheWebFolderExactly) {
  const auto table = embedded_files();
  const fs::path dist = fs::path(BRENK_BINARY_DIR) / "web-dist";
  std::size_t count = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++count;
    // The key is "/" plus the relative path written with forward slashes, the same form the
    // fixture's keys use.
    const std::string key = "/" + item.path().lexically_relative(dist).generic_string();
    const auto got = table->get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, to_bytes(test::read_file(item.path()))) << key;
  }
  std::size_t stored = 0;
  table->iter([&](std::string_view, std::string_view) { ++stored; });
  EXPECT_EQ(stored, count);
}

TEST(ProgramFileTable, HasTheEntryPage) {
  // Skipped when the source tree has no entry page yet.
  if (!fs::exists(fs::path(BRENK_SOURCE_DIR) / "web/public/index.html"))
    GTEST_SKIP() << "the page has no index.html yet";
  EXPECT_TRUE(embedded_files()->get("/index.html"));
}

TEST(ProgramFileTable, CarriesTheWebBuildIdentity) {
  const auto bytes = embedded_files()->get("/version.json");
  ASSERT_TRUE(bytes);
  const auto v = host::Json::parse(*bytes);
  EXPECT_EQ(v.at("version"), "1.0.1");
  EXPECT_EQ(v.at("bundle"), "local");
  EXPECT_EQ(v.at("context"), "desktop");
  // The commit must be 40 lowercase hex digits and the date must have the form YYYY-MM-DD.
  EXPECT_TRUE(std::regex_match(v.at("commit").get<std::string>(), std::regex("[0-9a-f]{40}")));
  EXPECT_TRUE(
      std::regex_match(v.at("date").get<std::string>(), std::regex("\\d{4}-\\d{2}-\\d{2}")));
  EXPECT_TRUE(v.at("builtAt").is_number_unsigned());
  // Key case matters here too.
  EXPECT_FALSE(embedded_files()->get("/VERSION.json"));
}

}  // namespace
}  // namespace brenk::config
