// The updater judging a copy of the program: asked with a loopback feed that offers a newer
// release signed by the minisign tool, it offers nothing to the program file of the package
// unpacked into a scratch root (nothing fetched, nothing kept), and offers the release to a
// single-file copy of the same program. Exit status 0 when all passed.
//   package_update_check <packaged program> <single-file copy>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/headless/headless_host.h"
#include "shell/app_update/updater_plugin.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"
#include "support/update_tools.h"

namespace {

using namespace brenk;
namespace fs = std::filesystem;

bool expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const fs::path packaged = argv[1];
  const fs::path single = argv[2];
  test::TempDir dir;
  auto keys = test::minisign_keys(dir.path(), "release");
  auto update = dir.path() / "update";
  test::write_file(update, "#!/bin/sh\necho 1.3.0\n");
  test::ReleaseFeed feed(keys, update, "1.3.0");
  test::use_service(feed.server().base_url());
  auto config = config::make_built_in_config();
  config.updater.endpoints = {feed.endpoint()};
  fs::path staging = dir.path() / "staging";
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::owner_all);

  auto check = [&](const fs::path& program) {
    host::HostBuilder b{"01234567890123456789", {}, {}};
    b.plugins.push_back(shell::updater_plugin({keys.public_base64, program, staging, 1 << 20}));
    host::headless::HeadlessApp app(std::move(b), config, nullptr);
    app.start();
    auto answer = app.call("plugin:updater|check", host::Json::object());
    if (auto* error = std::get_if<host::ErrorAnswer>(&answer))
      return host::Json{{"error", error->value}};
    auto* json = std::get_if<host::Json>(&answer);
    return json ? *json : host::Json("not a JSON answer");
  };

  bool ok = true;
  host::Json packaged_answer = check(packaged);
  ok &= expect(packaged_answer.is_null(),
               "the packaged program is offered no update (" + packaged_answer.dump() + ")");
  ok &= expect(!feed.program_fetched(), "nothing was downloaded for it");
  ok &= expect(fs::is_empty(staging), "nothing was kept for it");

  host::Json single_answer = check(single);
  ok &= expect(single_answer.is_object() && single_answer["version"] == "1.3.0",
               "a single-file copy is offered 1.3.0 (" + single_answer.dump() + ")");
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
