// The text reader's two reads against each other, over arbitrary bytes: the whole reader (the
// On-Demand read, and nlohmann's events where that gives up) must answer every text as the
// read of nlohmann's events alone does, the same records or the same message. A text the
// first read takes and the second words otherwise is a fault of the first.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/text_reader.hpp"
#include "model/app_state.hpp"
#include "model/descriptors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorna::model::AppState;
  namespace json = vorna::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto whole = json::read_text<AppState>(text);
  auto events = json::guarded<AppState>([&] { return json::detail::read_events<AppState>(text); });
  if (whole.has_value() != events.has_value()) __builtin_trap();
  if (whole ? *whole != *events : whole.error() != events.error()) __builtin_trap();
  return 0;
}
