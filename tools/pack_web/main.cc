// brenk_pack_web: compresses every file of the web folder with brotli and writes the
// perfect-hash table as a blob plus an assembler file that links it into the program.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "pack_web.h"

namespace {

// Every argument error ends here, and main returns this 2. A run that fails after parsing returns
// 1 instead.
int usage() {
  std::fprintf(stderr,
               "usage: brenk_pack_web --input DIR --blob OUT.bin --asm OUT.S [--symbol NAME] "
               "[--quality 0-11] [--jobs N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, blob, asm_file, symbol = "brenk_web_files_table";
  brenk::pack_web::Options options;
  // Each flag takes the next argument as its value. A flag left without one at the end, or any
  // unknown flag, ends in usage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--input")
      input = value;
    else if (arg == "--blob")
      blob = value;
    else if (arg == "--asm")
      asm_file = value;
    else if (arg == "--symbol")
      symbol = value;
    else if (arg == "--quality")
      options.quality = std::atoi(value.c_str());
    else if (arg == "--jobs")
      options.jobs = static_cast<unsigned>(std::atoi(value.c_str()));
    else
      return usage();
  }
  // Only quality is range-checked. Note that std::atoi turns non-numeric text into 0. A jobs value
  // of 0 lets pack pick the core count.
  if (input.empty() || blob.empty() || asm_file.empty() || options.quality < 0 ||
      options.quality > 11)
    return usage();
  // Reading, packing and writing run in this order. Any std::exception from them becomes one
  // message and exit code 1.
  try {
    const auto files = brenk::pack_web::read_folder(input);
    const auto table = brenk::pack_web::pack(files, options);
    brenk::pack_web::write_outputs(table, blob, asm_file, symbol);
    std::printf("brenk_pack_web: %zu files, %zu bytes packed\n", table.slots.size(),
                table.blob.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brenk_pack_web: %s\n", e.what());
    return 1;
  }
  return 0;
}
