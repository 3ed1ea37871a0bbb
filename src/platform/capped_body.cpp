#include "platform/capped_body.hpp"

namespace vorna::platform {

std::size_t append_capped_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* body = static_cast<CappedBody*>(user);
  const std::size_t bytes = size * count;
  if (body->bytes.size() + bytes > body->cap) {
    body->over_cap = true;
    return 0;
  }
  try {
    body->bytes.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

}  // namespace vorna::platform
