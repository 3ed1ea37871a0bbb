// The reader of state.json and of import texts, over arbitrary bytes. A text that reads must
// write back as valid UTF-8 and read again to the same state and the same text. The reader
// that gives the text back as it goes must answer as the one that keeps it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/padded_text.hpp"
#include "json/utf8.hpp"
#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace {

// An object's first member that holds enough structurals, on enough lines, for the walk to
// give pages back before it reaches what follows.
const std::string& releasing_prefix() {
  static const std::string prefix = [] {
    std::string p = "{\"pad\":[";
    for (int i = 0; i < 24000; ++i) p += "0,\n";
    return p + "0],";
  }();
  return prefix;
}

void compare_releasing_reader(std::string_view text) {
  using namespace vorna;
  if (text.empty() || text.front() != '{') return;
  const std::string padded = releasing_prefix() + std::string(text.substr(1));
  const auto kept = model::from_json_text<model::AppState>(padded);
  const auto released = model::from_json_text_releasing<model::AppState>(
      json::PaddedText::copy_of(padded), [&] { return std::optional(json::PaddedText::copy_of(padded)); });
  if (kept.has_value() != released.has_value()) __builtin_trap();
  if (kept ? *kept != *released : kept.error() != released.error()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorna::model;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare_releasing_reader(text);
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
