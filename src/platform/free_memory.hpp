#pragma once

// Handing freed heap memory back to the system.

namespace vorna::platform {

// Returns the free pages of every malloc arena to the system. The C library keeps what a
// thread frees in that thread's arena for reuse; after work on whole lists (100,000 servers)
// that is hundreds of MiB the program would otherwise hold for good. Takes each arena's lock
// in turn, for a few milliseconds on a large heap: call it after such work, not on a hot path.
void give_back_free_memory();

}  // namespace vorna::platform
