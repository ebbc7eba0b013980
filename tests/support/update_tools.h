// The update tests' peers: the minisign command-line tool that signs packages, and running a
// program to see which version it reports.
#pragma once

#include <filesystem>
#include <string>

#include "support/https_server.h"

namespace brenk::test {

struct MinisignKeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_text;    // the public-key file's text
  std::string public_base64;  // that text in Base64, the form of the update key setting
};

// A fresh key pair without a password in `dir`, named `name`.
MinisignKeyPair minisign_keys(const std::filesystem::path& dir, const std::string& name);

// The signature file's text for `file`: pre-hashed, or the legacy form.
std::string minisign_sign(const MinisignKeyPair& keys, const std::filesystem::path& file,
                          bool legacy, const std::string& trusted_comment = "brenk test");

// What the project's signing script prints for `file` signed by `keys`: the feed's reply
// offering it as `version` from `url`.
std::string run_signing_script(const std::filesystem::path& script, const MinisignKeyPair& keys,
                               const std::filesystem::path& file, const std::string& version,
                               const std::string& url);

// A loopback HTTPS update feed that offers one release: "/feed..." answers the feed's reply
// for `version`, "/program" the file's bytes, signed by `keys` as that release.
class ReleaseFeed {
 public:
  ReleaseFeed(const MinisignKeyPair& keys, const std::filesystem::path& file,
              const std::string& version);
  // The updater's endpoint template on this feed.
  std::string endpoint() const;
  bool program_fetched() const;
  HttpsServer& server() { return server_; }

 private:
  std::string reply_;
  std::string package_;
  HttpsServer server_;
};

std::string base64(const std::string& bytes);

// What the program prints to standard output.
std::string program_output(const std::filesystem::path& program);

}  // namespace brenk::test
