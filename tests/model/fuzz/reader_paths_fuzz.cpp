// The text reader's two reads against each other, over arbitrary bytes: the whole reader (the
// On-Demand read, and nlohmann's events where that gives up) must answer every text as the
// read of nlohmann's events alone does, the same records or the same message. A text the
// first read takes and the second words otherwise is a fault of the first. The same again
// over a text the reader spends in steps of a page: what it gives back behind its walk must
// never be read again, and a text it gives up on after that must be read whole again.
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
  json::PaddedText spent = json::PaddedText::copy_of(text);
  auto spent_answer = json::read_spent_text<AppState>(
      spent,
      [&](json::PaddedText& again) {
        again = json::PaddedText::copy_of(text);
        return true;
      },
      4096);
  if (spent_answer.has_value() != events.has_value()) __builtin_trap();
  if (spent_answer ? *spent_answer != *events : spent_answer.error() != events.error()) __builtin_trap();
  return 0;
}
