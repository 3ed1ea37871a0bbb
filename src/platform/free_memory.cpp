#include "platform/free_memory.hpp"

#include <malloc.h>

namespace vorna::platform {

void give_back_free_memory() { ::malloc_trim(0); }

void map_large_blocks_apart() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace vorna::platform
