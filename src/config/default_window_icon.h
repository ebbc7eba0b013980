// The default icon of windows given none: 32 by 32 RGBA pixels.
#pragma once

#include <cstdint>

namespace brenk::config {
inline constexpr int kIconSize = 32;
const std::uint8_t* default_window_icon();  // 4096 bytes
}  // namespace brenk::config
