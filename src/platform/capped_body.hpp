#pragma once

#include <cstddef>
#include <string>

namespace vorna::platform {

// A reply body collected by libcurl up to a cap.
struct CappedBody {
  std::string bytes;
  std::size_t cap = 0;
  bool over_cap = false;  // the transfer was stopped because the body outgrew the cap
};

// libcurl's write callback (CURLOPT_WRITEFUNCTION with a CappedBody as CURLOPT_WRITEDATA):
// appends the data, or stops the transfer with a write error once the body would outgrow its
// cap or memory runs out. Never throws: curl is C.
std::size_t append_capped_body(char* data, std::size_t size, std::size_t count, void* body) noexcept;

}  // namespace vorna::platform
