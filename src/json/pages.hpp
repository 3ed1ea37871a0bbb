#pragma once

#include <cstddef>

namespace vorna::json {

// Asks for huge pages for a large buffer about to be filled front to back for the first time:
// in 4 KiB pages that is one fault per page (a third of the time of writing the text of
// 100,000 servers); huge pages, where the system offers them on request, cut that to one in
// 512. Left as it is under 4 MiB: a huge page is resident whole from its first byte written.
void prefer_huge_pages(const void* data, std::size_t size) noexcept;

// Makes the whole pages inside a buffer about to be filled resident in one call, where the
// system offers that (MADV_POPULATE_WRITE): a file read into fresh memory otherwise takes a
// fault for every page, and those cost more than the read itself.
void populate_pages(const void* data, std::size_t size) noexcept;

// Readies a buffer that is about to be written front to back and is only ever freed whole (a
// writer's text): huge pages from 4 MiB (no release in part splits them), and from 1 MiB its
// pages made in one call rather than in one fault each.
void prepare_for_writing(void* data, std::size_t size) noexcept;

// Gives the whole pages inside [from, to) back to the system: they read as zeros after. For a
// buffer of our own whose bytes are no longer needed but which is not freed yet (a text behind
// its reader).
void release_pages(const void* from, const void* to) noexcept;

}  // namespace vorna::json
