#include "support/update_tools.h"

#include <glib.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.h"

namespace brenk::test {

namespace {

void run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gint status = 0;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &out, &err, &status, nullptr);
  std::string text = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  if (!ran || !g_spawn_check_wait_status(status, nullptr))
    throw std::runtime_error("minisign failed (is it installed?): " + text);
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
  if (legacy) argv.push_back("-l");
  run(argv);
  return read_file(sig);
}

}  // namespace brenk::test
