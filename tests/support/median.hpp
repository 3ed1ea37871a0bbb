#pragma once

// The median of a benchmark's samples: the middle one, or the mean of the middle two; 0 for none.

#include <algorithm>
#include <vector>

namespace vorna::testing {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace vorna::testing
