#include "platform/free_memory.hpp"

#include <malloc.h>

namespace vorna::platform {

void give_back_free_memory() { ::malloc_trim(0); }

}  // namespace vorna::platform
