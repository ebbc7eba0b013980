/*
 * Checks minisign signatures on downloaded updates. A public key text is parsed into its 8-byte
 * key id and 32-byte Ed25519 key; verify_minisign then checks the signature text's shape and key
 * id, verifies the file's signature over the raw bytes or, in the prehashed form, over their
 * BLAKE2b-512 digest, and last the global signature over the file signature plus the trusted
 * comment. check_release_comment compares that trusted comment with the version the feed offered
 * but does not verify it; only verify_minisign vouches for the comment's signature.
 */
#include "shell/app_update/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/base64.h"
#include "common/ed25519.h"
#include "common/owned.h"
#include "common/read_file.h"
#include "common/unique_fd.h"

namespace brenk::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxSignatureText = 16 * 1024;
constexpr std::string_view kReleasePrefix = "brenk-desktop ";
constexpr std::size_t kMaxShownVersion = 64;

// The text's lines without their line ends ("\n", or "\r\n" from files edited elsewhere).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Stripping "\r" lets CRLF files parse alike; text ending in "\n" gives no empty last line,
    // since the loop stops on empty text.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The digest of a regular file, read without following a link.
std::optional<std::vector<std::uint8_t>> blake2b_512(const std::filesystem::path& file) {
  // The digest is fetched by name from the default library context; when it cannot be fetched the
  // result is none.
  Owned<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) return std::nullopt;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd.fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file and ends the loop cleanly; a negative count other than EINTR is a read
    // error.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
      ok = false;
      break;
    }
  }
  fd.reset();
  if (!ok) return std::nullopt;
  std::vector<std::uint8_t> digest(64);
  unsigned int size = 0;
  // BLAKE2b-512 yields 64 bytes; any other size is treated as failure.
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != 64) return std::nullopt;
  return digest;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // The id is a little-endian number; minisign prints it in upper-case hex without leading
  // zeros, so the text matches what `minisign -R` and the key file's comment show.
  std::uint64_t value = 0;
  // The bytes are read from last to first, so id bytes 34 12 00 00 00 00 00 00 give the number
  // 0x1234 and the text "1234".
  for (int i = 7; i >= 0; --i) value = (value << 8) | id[i];
  char hex[17];
  // Sixteen hex digits at most, plus the terminating NUL, fit the 17 characters.
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(value));
  return hex;
}

std::variant<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return std::string("the update key is not a minisign public key");
  auto raw = base64::decode(lines[1]);
  // The 42 bytes are the algorithm "Ed", an 8-byte key id and the 32-byte public key, copied out
  // below at offsets 2 and 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::string("the update key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.public_key.begin());
  return key;
}

std::optional<std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                           const std::filesystem::path& file,
                                           std::uintmax_t max_bytes) {
  // The length is capped before the text is split into lines.
  if (signature.size() > kMaxSignatureText) return "the update's signature is too long";
  auto lines = lines_of(signature);
  // The four lines are the untrusted comment, the base64 signature, the trusted comment and the
  // base64 global signature.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return "the update's signature is not a minisign signature";
  auto sig = base64::decode(lines[1]);
  auto global = base64::decode(lines[3]);
  // The signature is 2 algorithm bytes, the 8-byte key id and a 64-byte Ed25519 signature; the
  // global signature is a bare 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return "the update's signature is not a minisign signature";
  bool prehashed;
  // "Ed" signs the file's own bytes; "ED" signs their BLAKE2b-512 digest.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    prehashed = true;
  } else {
    return "the update's signature uses an unknown algorithm";
  }
  std::array<std::uint8_t, 8> id;
  std::copy(sig->begin() + 2, sig->begin() + 10, id.begin());
  // The key id is compared before the file is read, so a wrong key is reported by its hex id
  // without any hashing.
  if (id != key.id) {
    return "the update is signed with key " + key_id_text(id) + ", not with the update key " +
           key_id_text(key.id);
  }
  const auto* file_signature = reinterpret_cast<const std::uint8_t*>(sig->data()) + 10;

  std::error_code ec;
  // The size is checked before either form reads the file.
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return "the downloaded update cannot be read: " + ec.message();
  if (size > max_bytes) return "the downloaded update is too large";
  bool valid;
  if (prehashed) {
    auto digest = blake2b_512(file);
    if (!digest) return "the downloaded update cannot be read";
    valid = ed25519_verify(key.public_key.data(), file_signature, digest->data(), digest->size());
  } else {
    // The plain form holds the whole file in memory, up to max_bytes, while the prehashed form
    // reads it in 64 KiB pieces.
    auto bytes = read_regular_file(file, max_bytes);
    if (!bytes) return "the downloaded update cannot be read";
    valid = ed25519_verify(key.public_key.data(), file_signature,
                           reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  }
  if (!valid) return "the update's signature does not match the downloaded file";

  // The trusted comment is signed together with the file's signature.
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64-byte file signature followed by the comment text, so a
  // valid comment cannot be moved onto another file's signature.
  std::vector<std::uint8_t> signed_comment(file_signature, file_signature + 64);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.public_key.data(), reinterpret_cast<const std::uint8_t*>(global->data()),
                      signed_comment.data(), signed_comment.size()))
    return "the update signature's trusted comment is not signed by the update key";
  return std::nullopt;
}

std::string release_comment(std::string_view version) {
  // For version "1.2.3" this gives "brenk-desktop 1.2.3".
  return std::string(kReleasePrefix) + std::string(version);
}

std::optional<std::string> check_release_comment(std::string_view signature,
                                                 std::string_view version) {
  auto lines = lines_of(signature);
  std::string_view comment;
  // Without a trusted-comment third line the comment stays empty, which matches no release and
  // lacks the prefix, so the "names no version" text is returned.
  if (lines.size() >= 3 && lines[2].starts_with(kTrusted))
    comment = lines[2].substr(kTrusted.size());
  // Only an exact match passes; "brenk-desktop 1.2.3 " with a trailing space does not.
  if (comment == release_comment(version)) return std::nullopt;
  if (!comment.starts_with(kReleasePrefix)) {
    return "the update's signature names no version: its trusted comment is not \"" +
           release_comment("<version>") + "\"";
  }
  std::string_view signed_version = comment.substr(kReleasePrefix.size());
  // Both versions are cut to 64 characters so a very long comment or feed value cannot swell the
  // message.
  return "the update is signed as version " +
         std::string(signed_version.substr(0, kMaxShownVersion)) +
         ", but the feed offers it as version " + std::string(version.substr(0, kMaxShownVersion));
}

}  // namespace brenk::shell
