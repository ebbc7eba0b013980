/*
 * Drives external tools for the update tests. run spawns a program through GLib with extra
 * environment variables and returns its standard output; minisign_keys, minisign_sign and
 * run_signing_script build on it. ReleaseFeed signs a package when it is constructed, then serves
 * the feed JSON and the package bytes from a loopback HTTPS server and records whether the package
 * was fetched. program_output and base64 are standalone helpers.
 */
#include "support/update_tools.h"

#include <glib.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "shell/app_update/minisign.h"
#include "support/temp_dir.h"

namespace brenk::test {

namespace {

// The program's standard output; throws when it cannot run or fails.
std::string run(std::vector<std::string> argv, std::vector<std::string> extra_env = {}) {
  std::vector<char*> args;
  // args points into the argv strings' buffers, so argv must outlive it. The trailing null ends
  // the list for g_spawn_sync.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& pair : extra_env) {
    auto eq = pair.find('=');
    // Each "NAME=value" pair is split at the first '=', so a value may itself contain '='.
    env = g_environ_setenv(env, pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), TRUE);
  }
  gint status = 0;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gboolean ran = g_spawn_sync(nullptr, args.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &out, &err, &status, nullptr);
  g_strfreev(env);
  std::string output = out ? out : "";
  std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  // A failure to spawn and a non-zero or signalled exit both throw, with the captured stdout and
  // stderr in the message.
  if (!ran || !g_spawn_check_wait_status(status, nullptr))
    throw std::runtime_error(argv[0] + " failed (is minisign installed?): " + output + errors);
  return output;
}

}  // namespace

std::string program_output(const std::filesystem::path& program) {
  std::string out;
  FILE* pipe = ::popen(program.c_str(), "r");
  if (!pipe) return "<cannot run>";
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

MinisignKeyPair minisign_keys(const std::filesystem::path& dir, const std::string& name) {
  MinisignKeyPair keys{dir / (name + ".pub"), dir / (name + ".key"), {}, {}};
  // -W creates a key without a password, and -f overwrites existing files.
  run({"minisign", "-G", "-W", "-f", "-p", keys.public_file.string(), "-s",
       keys.secret_file.string()});
  keys.public_text = read_file(keys.public_file);
  keys.public_base64 = base64(keys.public_text);
  return keys;
}

std::string minisign_sign(const MinisignKeyPair& keys, const std::filesystem::path& file,
                          bool legacy, const std::string& trusted_comment) {
  auto sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S",           "-s", keys.secret_file.string(),
                                "-m",       file.string(),  "-x", sig,
                                "-t",       trusted_comment};
  // -l selects the legacy, non-prehashed signature form.
  if (legacy) argv.push_back("-l");
  run(argv);
  return read_file(sig);
}

std::string run_signing_script(const std::filesystem::path& script, const MinisignKeyPair& keys,
                               const std::filesystem::path& file, const std::string& version,
                               const std::string& url) {
  return run({"bash", script.string(), file.string(), version, url},
             {"BRENK_UPDATE_KEY=" + keys.secret_file.string()});
}

ReleaseFeed::ReleaseFeed(const MinisignKeyPair& keys, const std::filesystem::path& file,
                         const std::string& version)
    : package_(read_file(file)), server_([this](const ReceivedRequest& r) {
        if (r.target.starts_with("/feed"))
          return reply(200, {{"content-type", "application/json"}}, reply_);
        return reply(200, {}, package_);
      }) {
  std::string signature = minisign_sign(keys, file, false, shell::release_comment(version));
  // The version and the addresses need no escaping in JSON.
  reply_ = "{\"version\":\"" + version + "\",\"url\":\"" + server_.base_url() +
           "/program\",\"signature\":\"" + base64(signature) + "\",\"notes\":\"\"}";
}

std::string ReleaseFeed::endpoint() const {
  return server_.base_url() + "/feed?current={{current_version}}&target={{target}}&arch={{arch}}";
}

bool ReleaseFeed::program_fetched() const {
  // The target must match exactly, so a request with a query string does not count.
  for (const auto& r : server_.requests())
    if (r.target == "/program") return true;
  return false;
}

}  // namespace brenk::test
