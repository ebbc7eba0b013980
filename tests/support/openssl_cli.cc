/*
 * Cross-checks signatures with the openssl command-line tool. base64_decode turns Base64 text into
 * bytes. openssl_verifies writes the key, signature and message into a temporary folder and runs
 * openssl dgst on them. openssl_verifies_base64 chains the two.
 */
#include "support/openssl_cli.h"

#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace brenk::test {

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
  // Only whole 4-character groups are accepted. EVP_DecodeBlock writes 3 bytes per group, padding
  // included.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as output, so one or two trailing '=' are trimmed. For example,
  // "QQ==" decodes to 3 bytes, of which 1 is kept.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

bool openssl_verifies(std::span<const std::uint8_t> public_key_info,
                      std::span<const std::uint8_t> signature, const std::string& message) {
  TempDir dir;
  auto bytes = [](std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); };
  write_file(dir.path() / "key.der", bytes(public_key_info));
  write_file(dir.path() / "sig.der", bytes(signature));
  write_file(dir.path() / "message", message);
  std::string command = "openssl dgst -sha256 -verify '" + (dir.path() / "key.der").string() +
                        "' -keyform DER -signature '" + (dir.path() / "sig.der").string() + "' '" +
                        (dir.path() / "message").string() + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  // The result is true only when the shell ran and openssl exited with status 0; its output is
  // discarded.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openssl_verifies_base64(const std::string& public_key, const std::string& signature,
                             const std::string& message) {
  auto key = base64_decode(public_key);
  auto sig = base64_decode(signature);
  return key && sig && openssl_verifies(*key, *sig, message);
}

}  // namespace brenk::test
