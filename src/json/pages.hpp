#pragma once

#include <cstddef>

namespace vorna::json {

// Gives the whole memory pages inside [begin, end) back to the system (they read as zeros if
// touched again). For buffers we own and have read for the last time: a large text and its
// index behind a forward walk, so that the walk's memory shrinks as the records grow.
void release_pages(const void* begin, const void* end) noexcept;

// Where the part of a buffer of `buffer_size` bytes before `p` is best given back up to: the
// start of the page holding `p`, or of its huge page in a buffer that prefer_huge_pages asks
// them for (a huge page given back in part is split, and its memory may linger).
const char* release_boundary(const char* p, std::size_t buffer_size) noexcept;

// Whether a buffer's pages go back to the system while it is still in use (release_pages).
enum class GivenBack : bool { never, in_parts };

// Asks for huge pages for a large buffer about to be filled front to back for the first time:
// in 4 KiB pages that is one fault per page (a third of the time of writing the text of
// 100,000 servers); huge pages, where the system offers them on request, cut that to one in
// 512. A buffer given back in parts is left as it is under 64 MiB (see release_boundary);
// one kept whole, under 4 MiB. A huge page is resident whole from its first byte written.
void prefer_huge_pages(const void* data, std::size_t size, GivenBack given_back = GivenBack::in_parts) noexcept;

// Makes the whole pages inside a buffer about to be filled resident in one call, where the
// system offers that (MADV_POPULATE_WRITE): a file read into fresh memory otherwise takes a
// fault for every page, and those cost more than the read itself.
void populate_pages(const void* data, std::size_t size) noexcept;

// Readies a buffer that is about to be written front to back and is only ever freed whole (a
// writer's text): huge pages from 4 MiB (no release in part splits them), and from 1 MiB its
// pages made in one call rather than in one fault each.
void prepare_for_writing(void* data, std::size_t size) noexcept;

}  // namespace vorna::json
