#include "config/default_window_icon.h"

#include <array>

namespace brenk::config {

namespace {
// The product mark, a bold "B", on the theme's dark background; one row per string.
constexpr const char* kMark[] = {
    "..........", "#######...", "##....##..", "##....##..", "##...##...", "######....",
    "##...##...", "##....##..", "##....##..", "#######...", "..........",
};

constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> draw() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> px{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Mark cells are 2 by 2 pixels, placed at (7, 5).
      int mx = (x - 7) / 2, my = (y - 5) / 2;
      bool on = x >= 7 && y >= 5 && mx < 10 && my < 11 && kMark[my][mx] == '#';
      std::uint8_t* p = &px[(y * kIconSize + x) * 4];
      p[0] = on ? 0xF5 : 0x12;
      p[1] = on ? 0x9E : 0x14;
      p[2] = on ? 0x0B : 0x1C;
      p[3] = 0xFF;
    }
  }
  return px;
}

constexpr auto kIcon = draw();
}  // namespace

const std::uint8_t* default_window_icon() { return kIcon.data(); }

}  // namespace brenk::config
