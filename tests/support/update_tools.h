// The update tests' peers: the minisign command-line tool that signs packages, and running a
// program to see which version it reports.
#pragma once

#include <filesystem>
#include <string>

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

std::string base64(const std::string& bytes);

// What the program prints to standard output.
std::string program_output(const std::filesystem::path& program);

}  // namespace brenk::test
