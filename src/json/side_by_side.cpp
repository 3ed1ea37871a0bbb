#include "json/side_by_side.hpp"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vorna::json {

std::size_t usable_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  return std::max(1U, std::thread::hardware_concurrency());  // a mask wider than cpu_set_t
}

std::size_t pieces_for(std::size_t units, std::size_t min_units, std::size_t max_pieces) {
  const std::size_t cores = usable_processors();
  const std::size_t most = std::max<std::size_t>(1, std::min(max_pieces, cores));
  return std::clamp<std::size_t>(units / std::max<std::size_t>(1, min_units), 1, most);
}

void run_side_by_side(std::size_t pieces, const std::function<void(std::size_t)>& piece) {
  std::mutex mutex;
  std::exception_ptr first;
  auto guarded = [&](std::size_t k) {
    try {
      piece(k);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!first) first = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(pieces);
    for (std::size_t k = 1; k < pieces; ++k) {
      try {
        helpers.emplace_back(guarded, k);
      } catch (const std::system_error&) {
        guarded(k);
      }
    }
    guarded(0);
  }  // the helpers are joined here
  if (first) std::rethrow_exception(first);
}

}  // namespace vorna::json
