// Hands memory the allocator keeps free back to the system: glibc keeps freed blocks of its
// arenas for reuse, so dropping large answers made of many pieces would not lower what the
// process holds.
#pragma once

#include <cstddef>

namespace brenk {

// From this many bytes let go of at once, giving memory back is worth its cost.
inline constexpr std::size_t kGiveBackFrom = 1 << 20;

// Gives back the free memory of every arena. Any thread; takes a few milliseconds at most.
void give_back_free_memory();

}  // namespace brenk
