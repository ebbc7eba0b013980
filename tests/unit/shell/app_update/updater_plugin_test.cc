// The application updater as the page drives it, against an update feed served over HTTPS on
// loopback with packages signed by the real minisign tool.
#include "shell/host_plugins/updater_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <mutex>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"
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

std::string error_text(const Answer& a) {
  auto* e = std::get_if<host::ErrorAnswer>(&a);
  return e ? e->value.get<std::string>() : "<no error>";
}

Json value(const Answer& a) {
  if (auto* e = std::get_if<host::ErrorAnswer>(&a)) ADD_FAILURE() << "error: " << e->value.dump();
  if (auto* j = std::get_if<Json>(&a)) return *j;
  return nullptr;
}

std::string machine() {
  utsname u{};
  uname(&u);
  return u.machine;
}

class Updater : public ::testing::Test {
 protected:
  Updater()
      : server([this](const test::ReceivedRequest& r) {
          std::lock_guard lock(mutex);
          if (r.target.starts_with("/feed")) return feed;
          if (r.target == "/program") return reply(200, {}, package);
          return reply(404, {}, "");
        }),
        config(config::make_built_in_config()) {
    test::use_service(server.base_url());
    config.updater.endpoints = {
        server.base_url() + "/feed?current={{current_version}}&target={{target}}&arch={{arch}}"};
    test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
    ::chmod(program.c_str(), 0750);
    fs::create_directory(staging);
  }

  std::unique_ptr<HeadlessApp> make_app(const std::string& key, fs::path target = {},
                                        std::uintmax_t max_bytes = 1 << 20) {
    host::HostBuilder b{"01234567890123456789", {}, {}};
    b.plugins.push_back(
        updater_plugin({key, target.empty() ? program : target, staging, max_bytes}));
    auto app = std::make_unique<HeadlessApp>(std::move(b), config, nullptr);
    app->start();
    return app;
  }

  // The feed offers `version` of a program that prints it, signed by `signer`.
  void offer(const std::string& version, const test::MinisignKeyPair& signer, bool legacy = false,
             std::size_t padding = 0) {
    auto file = dir.path() / "new-program";
    test::write_file(file, "#!/bin/sh\necho " + version + "\n#" + std::string(padding, '.') + "\n");
    std::string sig = test::minisign_sign(signer, file, legacy);
    std::lock_guard lock(mutex);
    package = test::read_file(file);
    feed = reply(200, {{"content-type", "application/json"}},
                 Json{{"version", version},
                      {"url", server.base_url() + "/program"},
                      {"signature", test::base64(sig)},
                      {"notes", "faster"}}
                     .dump());
  }

  Answer call(HeadlessApp& app, const std::string& command, Json args = Json::object()) {
    return app.call("plugin:updater|" + command, std::move(args));
  }

  bool staging_empty() const { return fs::is_empty(staging); }

  test::TempDir dir;
  fs::path program = dir.path() / "brenk-desktop";
  fs::path staging = dir.path() / "staging";
  test::MinisignKeyPair keys = test::minisign_keys(dir.path(), "release");
  std::mutex mutex;
  test::ServerReply feed = reply(204, {}, "");
  std::string package;
  test::HttpsServer server;
  config::BuiltInConfig config;
};

TEST_F(Updater, FeedRepliesAndTheAddressItAsks) {
  auto app = make_app(keys.public_base64);
  std::string sig = test::base64("untrusted comment: x\n");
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
  for (const auto& c : cases) {
    {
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
    feed = reply(204, {}, "");
  }
  EXPECT_EQ(error_text(call(*app, "check", Json{{"headers", {{"bad name", "v"}}}})),
            "invalid args `headers` for command `plugin:updater|check`: expected a list of valid "
            "header pairs");
  value(
      call(*app, "check",
           Json{{"headers", Json::array({{"x-brenk-web", "abc1234"}, {"x-brenk-web-bad", "0"}})}}));
  auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/feed?current=1.2.0&target=linux&arch=" + machine());
  EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(),
                      std::pair<std::string, std::string>{"x-brenk-web", "abc1234"}),
            sent.headers.end());
}

TEST_F(Updater, SignedUpdateReplacesTheProgramWhichThenReportsTheNewVersion) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "pre-hashed signature");
    std::string version = legacy ? "1.4.0" : "1.3.0";
    auto app = make_app(keys.public_base64, {}, 8 << 20);
    offer(version, keys, legacy, 3 << 20);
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
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), (Json{{"downloaded", 0}, {"total", package.size()}}));
    EXPECT_EQ(progress.back(), (Json{{"downloaded", package.size()}, {"total", package.size()}}));

    EXPECT_EQ(test::program_output(program), "1.2.0\n");  // nothing changes before install
    EXPECT_EQ(value(call(*app, "install")), nullptr);
    EXPECT_EQ(test::program_output(program), version + "\n");
    struct stat st {};
    ::stat(program.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_TRUE(staging_empty());
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".brenk-desktop.")) << entry.path();
    test::write_file(program, "#!/bin/sh\necho 1.2.0\n");
  }
}

TEST_F(Updater, BadPackagesKeepNothing) {
  auto wrong = test::minisign_keys(dir.path(), "stranger");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::uintmax_t max_bytes;
    std::string error_start;
  } cases[] = {
      {"tampered",
       [&] {
         offer("1.3.0", keys);
         std::lock_guard lock(mutex);
         package.replace(package.find("1.3.0"), 5, "6.6.6");
       },
       1 << 20, "the update's signature does not match the downloaded file"},
      {"wrong key", [&] { offer("1.3.0", wrong); }, 1 << 20, "the update is signed with key "},
      {"too large", [&] { offer("1.3.0", keys, false, 5000); }, 4096,
       "the update download failed: the update is larger than 4096 bytes"},
      {"missing",
       [&] {
         offer("1.3.0", keys);
         std::lock_guard lock(mutex);
         feed.raw.replace(feed.raw.find("/program"), 8, "/nothere");
       },
       1 << 20, "the update download failed: the update download answered HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto app = make_app(keys.public_base64, {}, c.max_bytes);
    ASSERT_TRUE(value(call(*app, "check")).is_object());
    std::string error = error_text(call(*app, "download_and_install"));
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_TRUE(staging_empty());
    EXPECT_EQ(error_text(call(*app, "install")),
              "there is no downloaded update to install: download one first");
    EXPECT_EQ(test::program_output(program), "1.2.0\n");
  }
}

TEST_F(Updater, PackageManagerFilesAreLeftToThePackageManager) {
  // A file dpkg knows (the signing tool itself), and one in the system's folders.
  for (fs::path target : {fs::path("/usr/bin/minisign"), fs::path("/usr/lib/brenk-none/brenk")}) {
    SCOPED_TRACE(target);
    std::error_code ec;
    auto before = fs::last_write_time(target, ec);
    offer("1.3.0", keys);
    auto app = make_app(keys.public_base64, target);
    ASSERT_TRUE(value(call(*app, "check")).is_object());
    ASSERT_EQ(value(call(*app, "download")), nullptr);
    std::string error = error_text(call(*app, "install"));
    EXPECT_NE(error.find("package manager"), std::string::npos) << error;
    EXPECT_NE(error.find("sudo apt install --only-upgrade "), std::string::npos) << error;
    if (target == "/usr/bin/minisign") {
      EXPECT_NE(error.find("dpkg (package minisign)"), std::string::npos) << error;
      EXPECT_EQ(fs::last_write_time(target), before);
    }
    EXPECT_FALSE(staging_empty());  // still ready, should the user want it elsewhere
  }
}

}  // namespace
}  // namespace brenk::shell
