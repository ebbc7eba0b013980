// brenk_web_feed: makes the signing key and the signed feed of web bundles.
//   brenk_web_feed keygen KEY.pem            writes a new private key, prints the public key
//   brenk_web_feed pubkey KEY.pem            prints the public key of a private key
//   brenk_web_feed make WEB_DIR KEY.pem OUT [--commit C] [--built-at MS] [--min-shell V]
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "common/read_file.h"
#include "web_feed.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: brenk_web_feed keygen KEY.pem\n"
               "       brenk_web_feed pubkey KEY.pem\n"
               "       brenk_web_feed make WEB_DIR KEY.pem OUT_DIR [--commit C] "
               "[--built-at MS] [--min-shell V]\n");
  return 2;
}

std::string read_key(const char* file) {
  auto pem = brenk::read_file(file);
  if (!pem) throw std::runtime_error(std::string("cannot read ") + file);
  return *pem;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brenk::web_feed;
  if (argc < 3) return usage();
  const std::string command = argv[1];
  try {
    if (command == "keygen" && argc == 3) {
      KeyPair pair = generate_key();
      // The private key is for the maker alone.
      ::umask(077);
      std::FILE* f = std::fopen(argv[2], "wx");
      if (!f)
        throw std::runtime_error(std::string("cannot create ") + argv[2] +
                                 " (it must not exist yet)");
      bool ok = std::fputs(pair.private_pem.c_str(), f) >= 0;
      if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write the key");
      std::printf("%s\n", pair.public_base64.c_str());
      return 0;
    }
    if (command == "pubkey" && argc == 3) {
      std::printf("%s\n", public_key_of(read_key(argv[2])).c_str());
      return 0;
    }
    if (command == "make" && argc >= 5) {
      FeedOptions options;
      for (int i = 5; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--commit") {
          options.commit = value;
        } else if (flag == "--built-at") {
          options.built_at = std::stoull(value);
        } else if (flag == "--min-shell") {
          options.min_shell = value;
        } else {
          return usage();
        }
      }
      Feed feed = write_feed(argv[2], read_key(argv[3]), argv[4], options);
      std::printf("%s (%zu files)\n", feed.id.c_str(), feed.manifest.files.size());
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brenk_web_feed: %s\n", e.what());
    return 1;
  }
  return usage();
}
