// The application updater as the page drives it, against an update feed served over HTTPS on
// loopback with packages signed by the real minisign tool.
#include "shell/app_update/updater_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
#include "platform/headless/headless_desktop.h"
#include "shell/app_update/app_install.h"
#include "shell/app_update/minisign.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"
#include "support/update_tools.h"

namespace brenk::shell {
namespace {

namespace fs = std::filesystem;
using host::Answer;
using host::Json;
using host::headless::HeadlessApp;
using test::reply;

// Returns the error's string, or "<no error>" so that comparing a successful answer against an
// expected error text fails visibly.
std::string error_text(const Answer& a) {
  auto* e = std::get_if<host::ErrorAnswer>(&a);
  return e ? e->value.get<std::string>() : "<no error>";
}

// An error answer records a failure but the test goes on; returns the JSON answer, or null when
// the answer holds no JSON.
Json value(const Answer& a) {
  if (auto* e = std::get_if<host::ErrorAnswer>(&a)) ADD_FAILURE() << "error: " << e->value.dump();
  if (auto* j = std::get_if<Json>(&a)) return *j;
  return nullptr;
}

// The machine field of uname, which the feed request must carry in its arch parameter, as the
// address check below compares.
std::string machine() {
  utsname u{};
  uname(&u);
  return u.machine;
}

// Installs a desktop of the test's for the scope.
struct UseDesktop {
  // Captured before the constructor body runs, because members initialise first, so the destructor
  // can put the earlier platform back.
  platform::Platform saved = platform::current();
  explicit UseDesktop(std::shared_ptr<platform::Desktop> desktop) {
    // Only the desktop part is given; the other two parts of the platform are installed as null
    // for the scope.
    platform::install({std::move(desktop), nullptr, nullptr});
  }
  ~UseDesktop() { platform::install(saved); }
};

class Updater : public ::testing::Test {
 protected:
  // The handler runs on the server's threads, so it reads feed and package under the mutex; every
  // target starting with /feed gets the current feed reply whatever its query, /program gets the
  // package, and anything else a 404.
  Updater()
      : server([this](const test::ReceivedRequest& r) {
          std::lock_guard lock(mutex);
          if (r.target.starts_with("/feed")) return feed;
          if (r.target == "/program") return reply(200, {}, package);
          return reply(404, {}, "");
        }),
        config(config::make_built_in_config()) {
    test::use_service(server.base_url());
    // The single configured endpoint points at this server, and its query carries the three
    // placeholders that the address check reads back.
    config.updater.endpoints = {
        server.base_url() + "/feed?current={{current_version}}&target={{target}}&arch={{arch}}"};
    // The installed program is a script printing 1.2.0; tests run it before and after install to
    // see which build is in place.
    test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
    ::chmod(program.c_str(), 0750);
    fs::create_directory(staging);
    ::chmod(staging.c_str(), 0700);  // whatever the process mask
  }

  // Builds and starts a headless app holding only the updater plugin; an empty target means the
  // fixture's program, and max_bytes limits the download size.
  std::unique_ptr<HeadlessApp> make_app(const std::string& key, fs::path target = {},
                                        std::uintmax_t max_bytes = 1 << 20) {
    host::HostBuilder b{"01234567890123456789", {}, {}};
    b.plugins.push_back(
        updater_plugin({key, target.empty() ? program : target, staging, max_bytes}));
    auto app = std::make_unique<HeadlessApp>(std::move(b), config, nullptr);
    app->start();
    return app;
  }

  // The feed offers `version` of a program that prints it, signed by `signer` with the trusted
  // comment `comment` (the release comment of `version` when empty).
  void offer(const std::string& version, const test::MinisignKeyPair& signer, bool legacy = false,
             std::size_t padding = 0, std::string comment = {}) {
    // The package and feed are published together under the lock, so the server never serves a
    // feed whose package is not yet in place.
    auto file = dir.path() / "new-program";
    // Padding adds that many dots inside a trailing shell comment, growing the file without
    // changing what it prints; padding 3 << 20 adds 3,145,728 bytes.
    test::write_file(file, "#!/bin/sh\necho " + version + "\n#" + std::string(padding, '.') + "\n");
    if (comment.empty()) comment = release_comment(version);
    std::string sig = test::minisign_sign(signer, file, legacy, comment);
    std::lock_guard lock(mutex);
    package = test::read_file(file);
    // The signature text travels base64-encoded in the feed JSON beside the version, the download
    // address and the notes.
    feed = reply(200, {{"content-type", "application/json"}},
                 Json{{"version", version},
                      {"url", server.base_url() + "/program"},
                      {"signature", test::base64(sig)},
                      {"notes", "faster"}}
                     .dump());
  }

  // Commands are addressed as plugin:updater|name, the form the invalid-args text below quotes
  // back.
  Answer call(HeadlessApp& app, const std::string& command, Json args = Json::object()) {
    return app.call("plugin:updater|" + command, std::move(args));
  }

  bool staging_empty() const { return fs::is_empty(staging); }

  // True once the server has seen any request for /program, that is once any download was
  // attempted.
  bool program_fetched() const {
    for (const auto& r : server.requests())
      if (r.target == "/program") return true;
    return false;
  }

  test::TempDir dir;
  fs::path program = dir.path() / "brenk-desktop";
  fs::path staging = dir.path() / "staging";
  test::MinisignKeyPair keys = test::minisign_keys(dir.path(), "release");
  std::mutex mutex;
  // Until a test offers something, the feed answers 204 with no body, which check answers as no
  // update.
  test::ServerReply feed = reply(204, {}, "");
  std::string package;
  // Declared after mutex, feed and package, so those already exist when the server is built with a
  // handler that reads them.
  test::HttpsServer server;
  config::BuiltInConfig config;
};

TEST_F(Updater, FeedRepliesAndTheAddressItAsks) {
  auto app = make_app(keys.public_base64);
  // Only the base64 of an untrusted comment line: the 1.10.0 case still succeeds with it, so check
  // reads this field but does not verify it.
  std::string sig = test::base64("untrusted comment: x\n");
  // Versions compare by number: 1.10.0 is offered over 1.2.0 although "1.10.0" sorts first as
  // text, while an equal 1.2.0 and an older 1.1.9 answer null.
  struct Case {
    test::ServerReply reply;
    Json answer;  // a JSON answer, or the error text as a string marked by `error`
    bool error = false;
  } cases[] = {
      {reply(204, {}, ""), nullptr},
      {reply(200, {}, ""), nullptr},
      {reply(200, {}, R"({"version":"1.2.0","url":"https://h/p","signature":")" + sig + "\"}"),
       nullptr},
      {reply(200, {}, R"({"version":"1.1.9","url":"https://h/p","signature":")" + sig + "\"}"),
       nullptr},
      {reply(
           200, {},
           R"({"version":"1.10.0","url":"https://h/p","signature":")" + sig + R"(","notes":"n"})"),
       Json{{"version", "1.10.0"}, {"currentVersion", "1.2.0"}, {"notes", "n"}}},
      {reply(500, {}, "down"), "the update feed answered HTTP 500", true},
      {reply(200, {}, "<html>"), "the update feed's reply is not JSON", true},
      {reply(200, {}, R"({"version":"1.3.0","url":"https://h/p"})"),
       "the update feed's reply lacks one of the texts \"version\", \"url\" and \"signature\"",
       true},
      {reply(200, {}, R"({"version":"1.3.0","url":"http://h/p","signature":")" + sig + "\"}"),
       "the update's address is not https: http://h/p", true},
      {reply(200, {}, R"({"version":"soon","url":"https://h/p","signature":")" + sig + "\"}"),
       "the update feed offers a version that is not a version: soon", true},
      {reply(200, {}, std::string(70'000, ' ')),
       "the update check failed: the update feed's reply is larger than 65536 bytes", true},
  };
  // One app checks every case in turn, so each answer shows the feed is fetched again on each
  // check.
  for (const auto& c : cases) {
    {
      // The server thread reads feed, so the swap takes the same lock.
      std::lock_guard lock(mutex);
      feed = c.reply;
    }
    Answer a = call(*app, "check");
    if (c.error) {
      EXPECT_EQ(error_text(a), c.answer.get<std::string>()) << c.reply.raw.substr(0, 200);
    } else {
      EXPECT_EQ(value(a), c.answer) << c.reply.raw.substr(0, 200);
    }
  }

  {
    std::lock_guard lock(mutex);
    // Back to no update, so the header checks below succeed with a null answer.
    feed = reply(204, {}, "");
  }
  // A header name holding a space makes the whole headers argument invalid.
  EXPECT_EQ(error_text(call(*app, "check", Json{{"headers", {{"bad name", "v"}}}})),
            "invalid args `headers` for command `plugin:updater|check`: expected a list of valid "
            "header pairs");
  // value() fails the test on any error answer, so this list of two well-formed pairs must be
  // accepted.
  value(
      call(*app, "check",
           Json{{"headers", Json::array({{"x-brenk-web", "abc1234"}, {"x-brenk-web-bad", "0"}})}}));
  // The last recorded request is the check just made: the placeholders were filled with 1.2.0,
  // linux and this machine's architecture, and the page's header was sent with it.
  auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/feed?current=1.2.0&target=linux&arch=" + machine());
  EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(),
                      std::pair<std::string, std::string>{"x-brenk-web", "abc1234"}),
            sent.headers.end());
}

TEST_F(Updater, SignedUpdateReplacesTheProgramWhichThenReportsTheNewVersion) {
  // Both signature forms run a full check, download and install cycle on a fresh app, each
  // starting from the restored 1.2.0 program.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "pre-hashed signature");
    std::string version = legacy ? "1.4.0" : "1.3.0";
    // 8 << 20 is 8,388,608 bytes, room for the 3 << 20 padding that offer adds.
    auto app = make_app(keys.public_base64, {}, 8 << 20);
    offer(version, keys, legacy, 3 << 20);
    // The commands keep an order: download needs a check first, and install needs a download
    // first.
    EXPECT_EQ(error_text(call(*app, "download")),
              "there is no update to download: check for one first");
    EXPECT_EQ(value(call(*app, "check"))["version"], version);
    EXPECT_EQ(error_text(call(*app, "install")),
              "there is no downloaded update to install: download one first");
    EXPECT_EQ(value(call(*app, "download")), nullptr);

    // Progress went to the page, ending with the whole size.
    std::vector<Json> progress;
    for (const auto& e : app->emitted())
      if (e.event == kUpdateProgressEvent) progress.push_back(e.payload);
    // At least a first, a middle and a last event; the first reports 0 of the package size and the
    // last the whole size.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), (Json{{"downloaded", 0}, {"total", package.size()}}));
    EXPECT_EQ(progress.back(), (Json{{"downloaded", package.size()}, {"total", package.size()}}));

    EXPECT_EQ(test::program_output(program), "1.2.0\n");  // nothing changes before install
    EXPECT_EQ(value(call(*app, "install")), nullptr);
    EXPECT_EQ(test::program_output(program), version + "\n");
    // The mask keeps only the permission bits, so the replaced program must keep the 0750 the
    // fixture gave it.
    struct stat st {};
    ::stat(program.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Install leaves nothing in staging and no leftover file starting with ".brenk-desktop."
    // beside the program.
    EXPECT_TRUE(staging_empty());
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".brenk-desktop.")) << entry.path();
    // Restores the old program so the next pass again upgrades from 1.2.0.
    test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
  }
}

TEST_F(Updater, BadPackagesKeepNothing) {
  auto wrong = test::minisign_keys(dir.path(), "stranger");
  // Each case prepares the feed; check must still offer the update, and download_and_install must
  // fail with a text starting with error_start, leaving staging empty, nothing to install and the
  // program unchanged.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::uintmax_t max_bytes;
    std::string error_start;
  } cases[] = {
      {"tampered",
       [&] {
         offer("1.3.0", keys);
         // package is read on the server thread, so the edit takes the lock; "1.3.0" and "6.6.6"
         // are both five characters, so only the content changes.
         std::lock_guard lock(mutex);
         package.replace(package.find("1.3.0"), 5, "6.6.6");
       },
       1 << 20, "the update's signature does not match the downloaded file"},
      {"wrong key", [&] { offer("1.3.0", wrong); }, 1 << 20, "the update is signed with key "},
      // A signed 1.2.0 build, offered as newer.
      {"signed for another version", [&] { offer("1.3.0", keys, false, 0, "brenk-desktop 1.2.0"); },
       1 << 20, "the update is signed as version 1.2.0, but the feed offers it as version 1.3.0"},
      {"signed for no version", [&] { offer("1.3.0", keys, true, 0, "brenk test"); }, 1 << 20,
       "the update's signature names no version: its trusted comment is not \"brenk-desktop "
       "<version>\""},
      {"too large", [&] { offer("1.3.0", keys, false, 5000); }, 4096,
       "the update download failed: the update is larger than 4096 bytes"},
      {"missing",
       [&] {
         offer("1.3.0", keys);
         std::lock_guard lock(mutex);
         // Both paths are eight characters long; the feed now names an address the server answers
         // with 404.
         feed.raw.replace(feed.raw.find("/program"), 8, "/nothere");
       },
       1 << 20, "the update download failed: the update download answered HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto app = make_app(keys.public_base64, {}, c.max_bytes);
    // Check passes even for bad packages, since the feed itself is valid; every refusal comes from
    // the download step.
    ASSERT_TRUE(value(call(*app, "check")).is_object());
    std::string error = error_text(call(*app, "download_and_install"));
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_TRUE(staging_empty());
    EXPECT_EQ(error_text(call(*app, "install")),
              "there is no downloaded update to install: download one first");
    EXPECT_EQ(test::program_output(program), "1.2.0\n");
  }
}

// A link put in place of the verified download is not followed by install.
TEST_F(Updater, InstallFollowsNoLinkInTheDownloadFolder) {
  auto app = make_app(keys.public_base64);
  offer("1.3.0", keys);
  ASSERT_TRUE(value(call(*app, "check")).is_object());
  ASSERT_EQ(value(call(*app, "download")), nullptr);
  fs::path unsigned_program = dir.path() / "unsigned";
  test::write_file(unsigned_program, "#!/bin/sh\necho unsigned\n");
  // Each download sits in its own subfolder of staging holding the file "update"; replacing that
  // file with a link to an unsigned script must make install refuse.
  for (const auto& entry : fs::directory_iterator(staging)) {
    fs::remove(entry.path() / "update");
    fs::create_symlink(unsigned_program, entry.path() / "update");
  }
  std::string error = error_text(call(*app, "install"));
  EXPECT_TRUE(error.starts_with("the downloaded update is gone: ")) << error;
  EXPECT_EQ(test::program_output(program), "1.2.0\n");
}

// Copies the package manager looks after are offered nothing: the check answers no update, so
// nothing is downloaded and the page shows no banner.
TEST_F(Updater, PackageManagerCopiesAreOfferedNothing) {
  // A fake tree whose marker file under usr/share/brenk-desktop makes package_manager_refusal
  // report the program in usr/bin as coming from a package.
  fs::path unpacked = dir.path() / "root" / "usr" / "bin" / "brenk-desktop";
  test::write_file(unpacked, "#!/bin/sh\necho 1.2.0\n");
  // The first two cases use real system paths: the expected texts name dpkg as the owner of
  // /usr/bin/minisign and name the /usr/lib/brenk-none folder itself.
  test::write_file(dir.path() / "root" / "usr" / "share" / "brenk-desktop" / "package-managed", "");
  struct Case {
    fs::path target;
    std::string refusal;  // a piece of what install would answer
  } cases[] = {
      {"/usr/bin/minisign",
       "installed by the package manager dpkg (package minisign); update it "
       "with the package manager, for example: sudo apt install "
       "--only-upgrade minisign"},
      {"/usr/lib/brenk-none/brenk",
       "lies in /usr/lib/brenk-none, which the system's package "
       "manager looks after"},
      {unpacked,
       "comes from its package (" +
           (dir.path() / "root" / "usr" / "share" / "brenk-desktop" / "package-managed").string() +
           "); update it with the package manager, for example: sudo apt install "
           "--only-upgrade brenk-desktop"},
  };
  // The feed offers 1.3.0, yet each package-managed target must see check answer null, leaving
  // download and install nothing to act on.
  offer("1.3.0", keys);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto refusal = package_manager_refusal(c.target);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;

    auto app = make_app(keys.public_base64, c.target);
    EXPECT_EQ(value(call(*app, "check")), nullptr);
    EXPECT_EQ(error_text(call(*app, "download")),
              "there is no update to download: check for one first");
    EXPECT_EQ(error_text(call(*app, "install")),
              "there is no downloaded update to install: download one first");
  }
  // No request ever reached /program, nothing was staged, and the fake packaged program still
  // holds its original text.
  EXPECT_FALSE(program_fetched());
  EXPECT_TRUE(staging_empty());
  EXPECT_EQ(test::read_file(unpacked), "#!/bin/sh\necho 1.2.0\n");
  // A single copy the user put somewhere is offered the update.
  EXPECT_EQ(package_manager_refusal(program), std::nullopt);
  // The fixture's program has no refusal, so a default app is offered 1.3.0.
  EXPECT_EQ(value(call(*make_app(keys.public_base64), "check"))["version"], "1.3.0");
}

// Downloads wait in one folder that every run finds again: what earlier runs left there goes at
// start and before a new download; the folder must be the user's own.
TEST_F(Updater, EarlierDownloadsAreRemovedAtStartAndBeforeANewOne) {
  // Creates staging/name/update as an earlier run's download and returns that run's folder.
  auto leftover = [&](const std::string& name) {
    test::write_file(staging / name / "update", "old");
    return staging / name;
  };
  fs::path from_earlier_run = leftover("app-update-run1");
  // A file without the app-update- prefix must survive both cleanups.
  test::write_file(staging / "notes.txt", "not ours");
  auto app = make_app(keys.public_base64);
  // The removal at start runs off the main thread: wait for it generously.
  for (int i = 0; i < 6000 && fs::exists(from_earlier_run); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above allows up to 6000 rounds of 10 ms, about 60 seconds, before the leftover must
  // be gone.
  EXPECT_FALSE(fs::exists(from_earlier_run));

  offer("1.3.0", keys);
  ASSERT_TRUE(value(call(*app, "check")).is_object());
  // Planted after the check, so only the cleanup that runs before a download can remove it.
  fs::path before_download = leftover("app-update-run2");
  EXPECT_EQ(value(call(*app, "download")), nullptr);
  EXPECT_FALSE(fs::exists(before_download));
  // A second download replaces the first once it holds.
  EXPECT_EQ(value(call(*app, "download")), nullptr);
  // Exactly one app-update- folder remains, and its update file equals the served package, so the
  // second download replaced the first.
  std::vector<fs::path> downloads;
  for (const auto& entry : fs::directory_iterator(staging))
    if (entry.path().filename().string().starts_with("app-update-")) downloads.push_back(entry);
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(test::read_file(downloads[0] / "update"), package);
  EXPECT_EQ(test::read_file(staging / "notes.txt"), "not ours");
  EXPECT_EQ(value(call(*app, "install")), nullptr);
  EXPECT_EQ(test::program_output(program), "1.3.0\n");
}

// Earlier builds left their downloads in the temporary folder, and directly in the cache folder
// under the identifier that the web view has since opened for all to read; only this user's own
// folders go, links are neither followed nor removed, and what else lies there stays.
TEST_F(Updater, DownloadsThatEarlierBuildsLeftAreRemovedAtStart) {
  // The headless desktop moves the temp and cache folders into the test folder; UseDesktop
  // restores the earlier platform when the test ends.
  auto desktop = std::make_shared<platform::HeadlessDesktop>();
  desktop->user_folders.temp = dir.path() / "tmp";
  desktop->user_folders.cache = dir.path() / "cache";
  UseDesktop use(desktop);
  // The identifier folder is made 0755 as the web view makes it, with web view data inside that
  // must be kept.
  fs::path identifier_folder = dir.path() / "cache" / config.identifier;
  fs::create_directories(identifier_folder / "webview");
  test::write_file(identifier_folder / "webview" / "cached", "the web view's");
  ::chmod(identifier_folder.c_str(), 0755);  // as the web view makes it
  fs::path kept_target = dir.path() / "kept";
  fs::create_directories(kept_target);
  test::write_file(kept_target / "file", "kept");
  // The current area "updates" is made 0700, so its leftover app-update-run1 counts as this user's
  // own and is removed.
  fs::path this_run_area = identifier_folder / "updates";
  test::write_file(this_run_area / "app-update-run1" / "update", "old");
  ::chmod(this_run_area.c_str(), 0700);

  struct Place {
    fs::path folder;
    std::string prefix;
  };
  std::vector<fs::path> removed = {this_run_area / "app-update-run1"}, kept;
  // In each old location, a folder of this user's with the prefix is removed; a folder with
  // another prefix, a prefixed link to kept_target and a prefixed folder given to another owner
  // are kept.
  for (const auto& place : {Place{desktop->user_folders.temp, "brenk-update-"},
                            Place{identifier_folder, "app-update-"}}) {
    fs::path own = place.folder / (place.prefix + "Ab12Cd");
    test::write_file(own / "brenk-desktop", "old");
    removed.push_back(own);
    fs::path other_name = place.folder / "other-update-Ab12Cd";
    fs::create_directories(other_name);
    kept.push_back(other_name);
    fs::path link = place.folder / (place.prefix + "link");
    fs::create_directory_symlink(kept_target, link);
    kept.push_back(link);
    fs::path nobodys = place.folder / (place.prefix + "nobody");
    fs::create_directories(nobodys);
    // chown succeeds only with enough privilege; otherwise the other-owner case is left out of the
    // kept list and not checked.
    if (::chown(nobodys.c_str(), 65534, 65534) == 0) kept.push_back(nobodys);
  }

  host::HostBuilder b{"01234567890123456789", {}, {}};
  // With no staging folder given, the plugin keeps its downloads in "updates" under the cache's
  // identifier folder, as the next test checks.
  b.plugins.push_back(updater_plugin({keys.public_base64, program, {}, 1 << 20}));
  HeadlessApp app(std::move(b), config, nullptr);
  app.start();
  // The removal at start runs off the main thread: wait for it generously.
  auto any_left = [&] {
    // symlink_status looks at a link itself rather than its target, so a removed link counts as
    // gone even though its target still exists.
    for (const auto& path : removed)
      if (fs::exists(fs::symlink_status(path))) return true;
    return false;
  };
  for (int i = 0; i < 6000 && any_left(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const auto& path : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  // The kept links still exist and kept_target's file is intact, showing the cleanup neither
  // followed nor removed the links.
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_EQ(test::read_file(kept_target / "file"), "kept");
  EXPECT_EQ(test::read_file(identifier_folder / "webview" / "cached"), "the web view's");
}

// Downloads wait in "updates" beside the web view's cache: the identifier folder as the web view
// leaves it (mode 0755) serves, while the area itself must be 0700 and no folder above it
// writable by others. A refusal keeps the download already made.
TEST_F(Updater, DownloadsWaitInAPrivateFolderBesideTheWebViewsCache) {
  auto desktop = std::make_shared<platform::HeadlessDesktop>();
  desktop->user_folders.cache = dir.path() / "cache";
  UseDesktop use(desktop);
  fs::path identifier_folder = dir.path() / "cache" / config.identifier;
  fs::path area = identifier_folder / "updates";
  fs::create_directories(identifier_folder / "webview");
  ::chmod(identifier_folder.c_str(), 0755);
  {
    host::HostBuilder b{"01234567890123456789", {}, {}};
    b.plugins.push_back(updater_plugin({keys.public_base64, program, {}, 1 << 20}));
    HeadlessApp app(std::move(b), config, nullptr);
    app.start();
    offer("1.3.0", keys);
    ASSERT_TRUE(value(app.call("plugin:updater|check", Json::object())).is_object());
    EXPECT_EQ(value(app.call("plugin:updater|download", Json::object())), nullptr);
    // Returns only the permission bits, or 0 when stat fails, so a missing folder fails the 0700
    // comparison.
    auto mode = [](const fs::path& folder) {
      struct stat st {};
      return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    ASSERT_EQ(mode(area), 0700u);
    EXPECT_EQ(mode(identifier_folder), 0755u);
    std::size_t downloads = 0;
    for (const auto& entry : fs::directory_iterator(area))
      downloads += entry.path().filename().string().starts_with("app-update-");
    EXPECT_EQ(downloads, 1u);

    struct Refusal {
      fs::path folder;
      mode_t open, usual;
      std::string why;
    };
    // Each refusal loosens one folder, expects download to refuse naming that folder, then
    // restores its usual mode; the area is refused at 0755, the identifier folder only once others
    // can write it.
    for (const auto& r :
         {Refusal{area, 0755, 0700, " is open to other users (mode not 0700)"},
          Refusal{identifier_folder, 0777, 0755, " can be written by other users"}}) {
      ::chmod(r.folder.c_str(), r.open);
      EXPECT_EQ(error_text(app.call("plugin:updater|download", Json::object())),
                "cannot keep the download in the update folder: " + r.folder.string() + r.why);
      ::chmod(r.folder.c_str(), r.usual);
    }
    // The download made before both refusals is still installed, since a refusal keeps what was
    // already downloaded.
    EXPECT_EQ(value(app.call("plugin:updater|install", Json::object())), nullptr);
  }
  // Checked after the app is gone, so the new program stays in place once the app shuts down.
  EXPECT_EQ(test::program_output(program), "1.3.0\n");
}

// The reply the project's signing script prints is what the updater takes.
TEST_F(Updater, TheSigningScriptsReplyIsTaken) {
  auto file = dir.path() / "new-program";
  test::write_file(file, "#!/bin/sh\necho 1.3.0\n");
  // The script runs from the source tree at BRENK_SOURCE_DIR, and the feed JSON it prints is
  // served unchanged.
  std::string feed_reply =
      test::run_signing_script(fs::path(BRENK_SOURCE_DIR) / "scripts" / "sign-update.sh", keys,
                               file, "1.3.0", server.base_url() + "/program");
  {
    std::lock_guard lock(mutex);
    package = test::read_file(file);
    feed = reply(200, {{"content-type", "application/json"}}, feed_reply);
  }
  auto app = make_app(keys.public_base64);
  EXPECT_EQ(value(call(*app, "check"))["version"], "1.3.0");
  EXPECT_EQ(value(call(*app, "download_and_install")), nullptr);
  EXPECT_EQ(test::program_output(program), "1.3.0\n");
}

}  // namespace
}  // namespace brenk::shell
