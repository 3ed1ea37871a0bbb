// The reader of state.json and of import texts, over arbitrary bytes. A text that reads must
// write back as valid UTF-8 and read again to the same state and the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/utf8.hpp"
#include "model/app_state.hpp"
#include "model/json_forms.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorna::model;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = from_json_text<AppState>(text);
  if (!state) {
    if (state.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string written = to_pretty_json(*state);
  if (!vorna::json::is_valid_utf8(written)) __builtin_trap();
  auto again = from_json_text<AppState>(written);
  if (!again || *again != *state) __builtin_trap();
  if (to_pretty_json(*again) != written) __builtin_trap();
  return 0;
}
