#include "json/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorna::json {
namespace {

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
// A buffer wastes at most the part of its last huge page it does not fill, and a fault costs
// about what zeroing a huge page does: from two of them it pays.
constexpr std::size_t huge_pages_from = 2 * huge_page;

// The whole pages of `unit` bytes inside [begin, end), or nothing; advice is given only to
// memory that is wholly ours.
void advise_whole_pages(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t unit, int advice) noexcept {
  const std::uintptr_t first = (begin + unit - 1) / unit * unit;
  const std::uintptr_t last = end / unit * unit;
  // Only a hint: should the kernel refuse it, the memory is simply used as it is.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

void prefer_huge_pages(const void* data, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  if (size < huge_pages_from) return;
  advise_whole_pages(address(data), address(data) + size, huge_page, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void populate_pages(const void* data, std::size_t size) noexcept {
  // Linux 5.14's value, should the headers be older; an older kernel refuses it, and the
  // pages are then faulted in as they are filled.
#if defined(MADV_POPULATE_WRITE)
  constexpr int populate_write = MADV_POPULATE_WRITE;
#else
  constexpr int populate_write = 23;
#endif
  advise_whole_pages(address(data), address(data) + size, page_size(), populate_write);
}

void prepare_for_writing(void* data, std::size_t size) noexcept {
  prefer_huge_pages(data, size);
  // Below 1 MiB the faults cost less than the call.
  if (size >= (std::size_t{1} << 20)) populate_pages(data, size);
}

void release_pages(const void* from, const void* to) noexcept {
  advise_whole_pages(address(from), address(to), page_size(), MADV_DONTNEED);
}

}  // namespace vorna::json
