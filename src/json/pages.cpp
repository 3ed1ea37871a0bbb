#include "json/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorna::json {
namespace {

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
// From 64 MiB: a buffer given back a huge page at a time then holds at most a few percent
// more than it must.
constexpr std::size_t huge_pages_from = 32 * huge_page;

}  // namespace

const char* release_boundary(const char* p, std::size_t buffer_size) noexcept {
  const std::uintptr_t unit = buffer_size >= huge_pages_from ? huge_page : page_size();
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<const char*>(at - at % unit);
}

void release_pages(const void* begin, const void* end) noexcept {
  const std::uintptr_t size = page_size();
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + size - 1) / size * size;
  const auto last = reinterpret_cast<std::uintptr_t>(end) / size * size;
  if (last <= first) return;
  // Only a hint: should the kernel refuse it, the memory simply stays in use.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// Huge pages from `from` bytes on.
void advise_huge_pages(const void* data, std::size_t size, std::size_t from) noexcept {
#if defined(MADV_HUGEPAGE)
  if (size < from) return;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge_page - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
  (void)from;
#endif
}

}  // namespace

void prefer_huge_pages(const void* data, std::size_t size) noexcept { advise_huge_pages(data, size, huge_pages_from); }

void prepare_for_writing(void* data, std::size_t size) noexcept {
  advise_huge_pages(data, size, std::size_t{2} * huge_page);
#if defined(MADV_POPULATE_WRITE)
  if (size < (std::size_t{1} << 20)) return;
  const std::uintptr_t page = page_size();
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  // Only a hint: where the kernel has no such advice, the pages come one fault at a time.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace vorna::json
