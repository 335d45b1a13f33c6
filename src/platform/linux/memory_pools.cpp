// The GNU C library's allocator, tuned with mallopt and asked with
// malloc_trim, and asked with mallinfo2.
#include "platform/memory_pools.h"

#include <malloc.h>

namespace norvik::platform {
namespace {

// Pools for all threads: the program's threads mostly wait, and a thread's
// own cache of small blocks spares it most visits to a shared pool.
constexpr int kPools = 4;
// Blocks from this size on are mapped apart and unmapped when freed: file
// buffers, page images, long texts.
constexpr int kMappedFrom = 128 * 1024;

}  // namespace

void bound_memory_pools() {
    (void)::mallopt(M_ARENA_MAX, kPools);
    // A fixed size, which also keeps the allocator from lifting it.
    (void)::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

void give_back_free_memory() { (void)::malloc_trim(0); }

std::uint64_t memory_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace norvik::platform
