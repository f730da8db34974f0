/*
 * Sets glibc malloc's arena limit and mmap threshold, and trims free heap memory on demand.
 */
#include "reelhaven/shell/memory.hpp"

#include <malloc.h>

namespace reelhaven::shell::memory {

void limit_arenas() {
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
}

void give_back() { malloc_trim(0); }

} // namespace reelhaven::shell::memory
