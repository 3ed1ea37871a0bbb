#pragma once

#include <cstddef>

namespace vorna::json {

// Gives the whole memory pages inside [begin, end) back to the system (they read as zeros if
// touched again). For buffers we own and have read for the last time: a large text and its
// index behind a forward walk, so that the walk's memory shrinks as the records grow.
void release_pages(const void* begin, const void* end) noexcept;

// The start of the page that holds `p`.
const char* page_start(const char* p) noexcept;

}  // namespace vorna::json
