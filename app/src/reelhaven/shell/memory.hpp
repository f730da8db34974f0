#pragma once
// The allocator's set-up for a program whose pool threads read whole import files: few malloc
// arenas, and the memory a long job freed handed back to the system when it ends. Without either,
// each pool thread kept the peak of the largest file it had read.
#include <chrono>

namespace reelhaven::shell::memory {

inline constexpr int kArenas = 4;
// Blocks from this size get pages of their own, given back when freed. Left to glibc, the bound
// rises to the largest block freed so far, and the next large ones (a listing's rows, a kept
// order being made) come from the heap, where the small objects kept among them pin their pages.
inline constexpr int kOwnPagesFrom = 256 * 1024;
// A job that ran at least this long may have left a large peak free behind it.
inline constexpr std::chrono::milliseconds kGiveBackAfter{100};

// Once at the start, before the pools run: at most kArenas arenas (glibc's M_ARENA_MAX), and a
// fixed kOwnPagesFrom (M_MMAP_THRESHOLD).
void limit_arenas();
// Free memory of every arena back to the system (glibc's malloc_trim).
void give_back();

} // namespace reelhaven::shell::memory
