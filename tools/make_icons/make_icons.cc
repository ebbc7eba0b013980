// Writes the program's mark as PNG files for the package: the default window icon, each of its
// pixels grown to a square of pixels, so every size shows the same sharp mark.
//   brenk_make_icons <folder>
// writes 32x32.png, 128x128.png, 128x128@2x.png (256 pixels) and icon.png (512 pixels).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/default_window_icon.h"

namespace {

using brenk::config::kIconSize;

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// An 8-bit RGBA PNG of the icon, `scale` output pixels per icon pixel each way.
std::string png(int scale) {
  const std::uint8_t* icon = brenk::config::default_window_icon();
  int side = kIconSize * scale;
  std::string rows;
  for (int y = 0; y < side; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* p = icon + ((y / scale) * kIconSize + x / scale) * 4;
      rows.append(reinterpret_cast<const char*>(p), 4);
    }
  }
  uLongf size = compressBound(rows.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9) != Z_OK)
    return {};
  packed.resize(size);

  std::string header;
  put32(header, side);
  put32(header, side);
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brenk_make_icons <folder>\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::pair<const char*, int> files[] = {
      {"32x32.png", 1}, {"128x128.png", 4}, {"128x128@2x.png", 8}, {"icon.png", 16}};
  for (const auto& [name, scale] : files) {
    std::string bytes = png(scale);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (bytes.empty() || !out.flush()) {
      std::fprintf(stderr, "brenk_make_icons: cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
