#pragma once

// Handing freed heap memory back to the system.

namespace vorna::platform {

// Returns the free pages of every malloc arena to the system. The C library keeps what a
// thread frees in that thread's arena for reuse; after work on whole lists (100,000 servers)
// that is hundreds of MiB the program would otherwise hold for good. Takes each arena's lock
// in turn, for a few milliseconds on a large heap: call it after such work, not on a hot path.
void give_back_free_memory();

// Makes every block of 128 KiB or more a mapping of its own, given back the moment it is freed.
// The C library otherwise raises that limit each time such a block is freed, up to 32 MiB, so
// that the large texts of whole-list work (a subscription's body, a list's JSON) then come from
// the arenas, which fragment and keep growing from one round of that work to the next. Call it
// once, before any thread starts.
void map_large_blocks_apart();

}  // namespace vorna::platform
