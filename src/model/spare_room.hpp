#pragma once

#include <cstddef>
#include <vector>

namespace vorna::model {

// Gives a list's unused room back once it holds less than half of it: a server is a large
// record, and a list that held 100,000 of them keeps their room after most are gone.
template <class T>
void release_spare_room(std::vector<T>& list) {
  if (list.capacity() > 2 * list.size() + 16) list.shrink_to_fit();
}

}  // namespace vorna::model
