/*
 * Makes Ed25519 keys and signatures with OpenSSL's EVP interface and builds a signed feed from a
 * web folder. Keys travel as PEM text and are parsed again on each use, and Owned wrappers free
 * the OpenSSL objects. make_manifest records each regular file's SHA-256 and size and sets the
 * manifest's copy text. write_feed signs exactly those bytes. It then copies each file to
 * f/<digest><suffix>, then writes manifest.sig and finally manifest.json.
 */
#include "web_feed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/base64.h"
#include "common/owned.h"
#include "common/read_file.h"
#include "common/sha256.h"

namespace brenk::web_feed {

namespace {

namespace fs = std::filesystem;

using PKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using Bio = Owned<BIO, BIO_free>;

// All failures become std::runtime_error, which the tool's main reports with exit code 1.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Any other key type is rejected, which keeps sign's 64-byte signature and raw_public's 32-byte
// key sizes valid.
PKey read_private(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) fail("not an Ed25519 private key");
  return key;
}

// An Ed25519 public key is 32 raw bytes, so the Base64 text is always 44 characters.
std::string raw_public(EVP_PKEY* key) {
  std::string raw(32, '\0');
  std::size_t len = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
      len != 32)
    fail("cannot read the public key");
  return base64::encode(raw);
}

std::string read_whole(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) fail("cannot read " + file.string());
  return *bytes;
}

// Parent folders such as "f" are created on demand. fclose is checked because buffered bytes may
// only reach the file at close.
void write_whole(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) fail("cannot write " + file.string());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) fail("cannot write " + file.string());
}

}  // namespace

// The key is written as unencrypted PKCS#8 PEM. BIO_get_mem_data points into the memory BIO, so
// the text is copied before the BIO is freed.
KeyPair generate_key() {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) fail("cannot make an Ed25519 key");
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("cannot write the private key");
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return {std::string(data, static_cast<std::size_t>(len)), raw_public(key.get())};
}

std::string public_key_of(const std::string& private_pem) {
  return raw_public(read_private(private_pem).get());
}

// Ed25519 signs the whole message in one call, which is why the digest argument is null. Any
// result other than 64 bytes counts as a failure.
std::string sign(std::string_view bytes, const std::string& private_pem) {
  PKey key = read_private(private_pem);
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      len != 64)
    fail("cannot sign");
  return base64::encode(sig);
}

Feed make_manifest(const fs::path& web_dir, const FeedOptions& options) {
  Feed feed;
  webota::Manifest& m = feed.manifest;
  m.v = 1;
  m.min_shell = options.min_shell;
  // version.json is read only when a value was not given. Parsing without exceptions makes invalid
  // JSON a non-object, which fails here.
  if (!options.commit || !options.built_at) {
    auto version = nlohmann::json::parse(read_whole(web_dir / "version.json"), nullptr, false);
    if (!version.is_object()) fail("version.json is not a JSON object");
    if (!options.commit && version.contains("commit") && version["commit"].is_string())
      m.commit = version["commit"].get<std::string>();
    if (!options.built_at && version.contains("builtAt") && version["builtAt"].is_number_unsigned())
      m.built_at = version["builtAt"].get<std::uint64_t>();
    if (m.commit.empty() || m.built_at == 0) fail("version.json lacks commit or builtAt");
  }
  if (options.commit) m.commit = *options.commit;
  if (options.built_at) m.built_at = *options.built_at;

  std::error_code ec;
  // The non-throwing increment stores errors in ec. It is checked on each step and once more after
  // the loop.
  for (fs::recursive_directory_iterator it(web_dir, ec), end; it != end; it.increment(ec)) {
    if (ec) fail("cannot list " + web_dir.string() + ": " + ec.message());
    if (!it->is_regular_file()) continue;
    // Unlike pack_web's keys, these paths have no leading "/", for example "js/app.js".
    std::string path = fs::relative(it->path(), web_dir).generic_string();
    if (!webota::valid_bundle_path(path)) fail("the shell would refuse the path " + path);
    std::string bytes = read_whole(it->path());
    m.files[path] = {sha256_hex(bytes), bytes.size()};
  }
  if (ec) fail("cannot list " + web_dir.string() + ": " + ec.message());
  if (!webota::manifest_usable(m)) fail("the folder has no index.html");
  feed.id = webota::bundle_id_for(m);
  if (!webota::plain_bundle_id(feed.id)) fail("the bundle id " + feed.id + " is not a folder name");
  // The shell's own copy form is a compact, valid manifest; the signature covers these bytes.
  feed.manifest_bytes = webota::manifest_copy_text(m);
  return feed;
}

Feed write_feed(const fs::path& web_dir, const std::string& private_pem, const fs::path& out,
                const FeedOptions& options) {
  Feed feed = make_manifest(web_dir, options);
  std::string signature = sign(feed.manifest_bytes, private_pem);
  // Files are named by content digest, so a target that already exists holds the same bytes and is
  // skipped. Each file is read again from disk for copying.
  for (const auto& [path, entry] : feed.manifest.files) {
    fs::path target = out / "f" / (entry.h + webota::file_suffix(path));
    if (fs::exists(target)) continue;
    write_whole(target, read_whole(web_dir / path));
  }
  // The manifest last, so that a feed being written never names files it lacks.
  write_whole(out / "manifest.sig", signature + "\n");
  write_whole(out / "manifest.json", feed.manifest_bytes);
  return feed;
}

}  // namespace brenk::web_feed
