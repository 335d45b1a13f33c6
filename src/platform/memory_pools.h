#pragma once
// How much memory the allocator holds for the program. Left to itself it
// gives each thread that allocates while others do a pool of its own (up to
// eight for each core), keeps what is freed there for later, and lifts the
// size from which a block is mapped apart each time such a block is freed, so
// that after a few large buffers (a scanned page, a PDF, a long answer) those
// too come from the pools. A program with dozens of threads that does large
// work now and then ends up holding many times the memory it uses, and never
// gives it back.
#include <cstdint>

namespace norvik::platform {

// Once, first thing in the program, before its threads: a few pools shared
// by all threads, and large blocks always mapped apart, so that freeing one
// gives it back at once.
void bound_memory_pools();

// Gives back to the system the memory the pools hold free: for the end of
// large work, which leaves free holes between the blocks still in use.
void give_back_free_memory();

// The bytes in blocks allocated and not yet freed, pools and large blocks
// together: what the program itself holds, for figures beside the memory
// the system counts for it.
std::uint64_t memory_in_use();

}  // namespace norvik::platform
