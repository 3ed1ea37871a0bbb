#include "json/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorna::json {
namespace {

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

const char* page_start(const char* p) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<const char*>(at - at % page_size());
}

void release_pages(const void* begin, const void* end) noexcept {
  const std::uintptr_t size = page_size();
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + size - 1) / size * size;
  const auto last = reinterpret_cast<std::uintptr_t>(end) / size * size;
  if (last <= first) return;
  // Only a hint: should the kernel refuse it, the memory simply stays in use.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void prefer_huge_pages(const void* data, std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (size < 8 * huge) return;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace vorna::json
