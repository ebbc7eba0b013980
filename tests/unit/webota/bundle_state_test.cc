/*
 * Tests the updater's state file and its bundle folders. save_state writes a fixed, indented text
 * by way of "state.json.tmp", and load_state and parse_state accept only one strict JSON object.
 * Anything unreadable, linked, oversized or not a file loads as the default State. The bundle
 * tests build folders under "b/<id>", each holding a manifest copy. They check that completeness
 * depends on the built-in build time from version.json, the running shell's version and the listed
 * files. They also check which entries prune_bundles removes or keeps for a given State.
 */
#include "webota/bundle_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sha256.h"
#include "host/headless/memory_assets.h"
#include "support/temp_dir.h"

namespace brenk::webota {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Each case pairs a State with the exact text expected. Keys come in one order with two-space
// indentation and no final newline, and a list spreads over lines only when it is non-empty.
// Quotes are escaped, and UTF-8 bytes are written as they are.
TEST(StateFile, WrittenFormsAreExactAndReadBack) {
  struct Case {
    State state;
    const char* text;
  };
  const Case cases[] = {
      {State{},
       "{\n  \"current\": null,\n  \"previous\": null,\n  \"trial\": null,\n"
       "  \"trial_launched\": false,\n  \"bad\": [],\n  \"last_bad_reason\": null\n}"},
      {State{"2-b", "1-a", "3-c", true, {"0-x", "0-\"q\""}, "0-\"q\": no start signal"},
       "{\n  \"current\": \"2-b\",\n  \"previous\": \"1-a\",\n  \"trial\": \"3-c\",\n"
       "  \"trial_launched\": true,\n  \"bad\": [\n    \"0-x\",\n    \"0-\\\"q\\\"\"\n  ],\n"
       "  \"last_bad_reason\": \"0-\\\"q\\\": no start signal\"\n}"},
      {State{"1-\xc3\xa9t\xc3\xa9", {}, {}, false, {"1-one"}, {}},
       "{\n  \"current\": \"1-\xc3\xa9t\xc3\xa9\",\n  \"previous\": null,\n  \"trial\": null,\n"
       "  \"trial_launched\": false,\n  \"bad\": [\n    \"1-one\"\n  ],\n"
       "  \"last_bad_reason\": null\n}"},
  };
  test::TempDir dir;
  // The root "deep/web" does not exist yet, so saving must create the missing directories before
  // it writes.
  UpdaterGlobal record(dir.path() / "deep" / "web", nullptr);
  for (const Case& c : cases) {
    save_state(record, c.state);
    EXPECT_EQ(read_file(record.root / "state.json"), c.text);
    // No temporary file may remain beside state.json after a successful save.
    EXPECT_FALSE(fs::exists(record.root / "state.json.tmp"));
    EXPECT_EQ(load_state(record.root), c.state);
  }
}

// Missing keys take their defaults, and unknown keys are skipped even when they repeat keys inside
// themselves. A known key given twice, a wrong type, null where a list or boolean is needed,
// trailing text, a NUL, a number out of range, or nesting 100,000 levels deep makes the whole text
// refused.
TEST(StateFile, AcceptedAndRefusedForms) {
  State only_current;
  only_current.current = "5-abc";
  State launched;
  launched.trial = "1-a";
  launched.trial_launched = true;
  struct Case {
    std::string text;
    std::optional<State> state;  // none: read as the default state
  };
  const Case cases[] = {
      {"{\"current\":\"5-abc\"}", only_current},
      {" \n{\"current\":\"5-abc\",\"other\":{\"x\":1,\"x\":2}}\t\n", only_current},
      {"{\"trial\":\"1-a\",\"trial_launched\":true,\"current\":null}", launched},
      {"{}", State{}},
      {"{\"bad\":null}", std::nullopt},
      {"{\"trial_launched\":null}", std::nullopt},
      {"{\"trial_launched\":1}", std::nullopt},
      {"{\"trial\":\"1-a\",\"trial\":\"1-a\"}", std::nullopt},
      {"{\"current\":\"5-abc\"} x", std::nullopt},
      // The whole file is one value: a NUL does not end it.
      {std::string("{\"current\":\"5-abc\"}") + '\0' + "{\"trial\":", std::nullopt},
      {std::string("{\"current\":\"5-abc\"}") + '\0', std::nullopt},
      {"{\"current\":5}", std::nullopt},
      {"{\"bad\":[\"1-a\",2]}", std::nullopt},
      {"{\"bad\":[1e999999]}", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"{\"current\":\"5-abc\"", std::nullopt},
      {std::string(100'000, '[') + std::string(100'000, ']'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // A refused text gives nullopt here; load_state turns that into the default State, as the next
    // test shows.
    EXPECT_EQ(parse_state(c.text), c.state);
  }
}

// load_state falls back to the default State for a link, an oversized file or a directory, and
// reads a well-formed file with unknown keys normally.
TEST(StateFile, HostileFilesReadAsTheDefaultAndSavingReplacesThem) {
  test::TempDir dir;
  UpdaterGlobal record(dir.path(), nullptr);
  fs::path file = dir.path() / "state.json";
  State named;
  named.current = "1-a";

  write_file(dir.path() / "elsewhere.json", "{\"current\":\"1-a\"}");
  // The link points at a valid file naming "1-a", so the default result shows the link itself is
  // refused rather than its contents.
  fs::create_symlink(dir.path() / "elsewhere.json", file);
  EXPECT_EQ(load_state(dir.path()), State{});  // a link is not our file
  fs::remove(file);

  // The padding is 10 MiB of spaces (10 << 20 bytes), so a file whose "current" is valid still
  // loads as the default.
  write_file(file, "{\"current\":\"1-a\",\"pad\":\"" + std::string(10 << 20, ' ') + "\"}");
  EXPECT_EQ(load_state(dir.path()), State{});
  fs::remove(file);

  // A directory in the file's place reads as the default State instead of failing the load.
  fs::create_directory(file);
  EXPECT_EQ(load_state(dir.path()), State{});
  fs::remove(file);

  write_file(file, "{\"current\":\"1-a\",\"unknown\":[1,2]}");
  EXPECT_EQ(load_state(dir.path()), named);
  save_state(record, load_state(dir.path()));  // unknown keys go, the other five appear
  EXPECT_EQ(read_file(file), state_text(named));

  // A write that cannot happen leaves the old file as it was.
  fs::create_directory(dir.path() / "state.json.tmp");
  // With a directory occupying the temporary name, saving the default State cannot complete, and
  // the file still loads as "named".
  save_state(record, State{});
  EXPECT_EQ(load_state(dir.path()), named);
}

// A bundle folder with its manifest copy and files; `missing` is listed but not written.
void make_bundle(const fs::path& root, const BundleId& id, std::uint64_t built_at,
                 const std::string& min_shell, const char* missing = nullptr) {
  // The commit is the id after its first dash, so "1003-lost" gives "lost". Both paths are listed
  // with the SHA-256 and size of "body of <path>", which makes a skipped file count as absent
  // rather than as wrong.
  Manifest m{1, id.substr(id.find('-') + 1), built_at, min_shell, {}};
  fs::path folder = root / "b" / id;
  for (const char* path : {"index.html", "assets/app.js"}) {
    std::string body = std::string("body of ") + path;
    m.files[path] = {sha256_hex(body), body.size()};
    if (missing && std::string(missing) == path) continue;
    fs::create_directories((folder / path).parent_path());
    write_file(folder / path, body);
  }
  write_file(folder / ".brenk-manifest.json", manifest_copy_text(m));
}

// The built-in build time is 1000. The cases vary one condition each: same build time, newer, a
// higher minimum shell, a missing file, an unlisted extra file, and no manifest copy.
TEST(BundleFolders, CompletenessFollowsBuildTimeShellVersionAndFiles) {
  test::TempDir dir;
  auto embedded = std::make_shared<host::MemoryAssetProvider>();
  embedded->put("/version.json", "{\"builtAt\":1000,\"commit\":\"x\"}");
  UpdaterGlobal record(dir.path(), embedded);
  EXPECT_EQ(embedded_built_at(embedded.get()), 1000u);

  make_bundle(dir.path(), "1000-same", 1000, "1.2.0");
  make_bundle(dir.path(), "1001-newer", 1001, "1.2.0");
  make_bundle(dir.path(), "1002-shell", 1002, "1.2.1");
  make_bundle(dir.path(), "1003-lost", 1003, "", "assets/app.js");
  make_bundle(dir.path(), "1004-extra", 1004, "1.2");
  write_file(dir.path() / "b" / "1004-extra" / "unlisted.txt", "x");
  fs::create_directories(dir.path() / "b" / "1005-nocopy");

  EXPECT_FALSE(bundle_is_complete(record, "1000-same"));
  EXPECT_TRUE(bundle_is_complete(record, "1001-newer"));
  // "1002-shell" has every file but asks for shell 1.2.1, so completeness fails on the version
  // alone.
  EXPECT_FALSE(bundle_is_complete(record, "1002-shell"));
  EXPECT_TRUE(bundle_files_present(record, "1002-shell"));
  EXPECT_FALSE(bundle_is_complete(record, "1003-lost"));
  EXPECT_FALSE(bundle_files_present(record, "1003-lost"));
  // An unlisted file does not spoil a bundle, and a two-part minimum "1.2" is satisfied.
  EXPECT_TRUE(bundle_is_complete(record, "1004-extra"));
  EXPECT_FALSE(bundle_is_complete(record, "1005-nocopy"));
  EXPECT_FALSE(bundle_is_complete(record, "../b/1001-newer"));  // not a plain folder name

  // A copy naming "index.html", NUL, "x.js" would have that path tested as "index.html".
  make_bundle(dir.path(), "1006-cut", 1006, "1.2.0");
  Manifest cut = *read_bundle_manifest(dir.path(), "1006-cut");
  // The explicit length of 15 keeps the NUL and "x.js" in the key. Otherwise the literal would end
  // at the NUL and simply repeat "index.html".
  cut.files[std::string("index.html\0x.js", 15)] = cut.files["index.html"];
  write_file(dir.path() / "b" / "1006-cut" / ".brenk-manifest.json", manifest_copy_text(cut));
  EXPECT_FALSE(bundle_files_present(record, "1006-cut"));
}

// Only a non-negative whole number under "builtAt" is read. Negatives, fractions, strings, a
// non-object and text that is not JSON all give 0, as does a null provider.
TEST(BundleFolders, BuiltInBuildTime) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"{\"builtAt\":1795466060834}", 1795466060834u},
      {"{\"builtAt\":-1}", 0},
      {"{\"builtAt\":1.5}", 0},
      {"{\"builtAt\":\"7\"}", 0},
      {"[1]", 0},
      {"not json", 0},
  };
  for (const auto& [text, value] : cases) {
    host::MemoryAssetProvider files;
    files.put("/version.json", text);
    EXPECT_EQ(embedded_built_at(&files), value) << text;
  }
  EXPECT_EQ(embedded_built_at(nullptr), 0u);
}

// The state names "1-A" and "3-C". "2-B" holds a file, "4-D.part" is a staging name, "loose-file"
// is not a folder, and "5-link" is a directory link pointing outside "b".
TEST(BundleFolders, PruneKeepsWhatTheStateNames) {
  test::TempDir dir;
  UpdaterGlobal record(dir.path(), nullptr);
  fs::path b = dir.path() / "b";
  for (const char* name : {"1-A", "2-B", "3-C", "4-D.part"}) fs::create_directories(b / name);
  write_file(b / "2-B" / "x", "x");
  write_file(b / "loose-file", "x");
  fs::create_directories(dir.path() / "outside");
  write_file(dir.path() / "outside" / "keep", "x");
  fs::create_directory_symlink(dir.path() / "outside", b / "5-link");

  State state;
  state.current = "1-A";
  state.trial = "3-C";
  // While a check is running, the ".part" folder must survive a prune.
  record.check_running = true;
  prune_bundles(record, state);
  EXPECT_TRUE(fs::exists(b / "4-D.part"));  // the running check's staging folder
  record.check_running = false;
  // With no check running, this prune removes "2-B" with its contents, "4-D.part" and the "5-link"
  // link. Only the two named folders and the loose file are left.
  prune_bundles(record, state);

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(b)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"1-A", "3-C", "loose-file"}));
  EXPECT_TRUE(fs::exists(dir.path() / "outside" / "keep"));  // the link went, not its target
}

}  // namespace
}  // namespace brenk::webota
