// The reader that gives the text back as it goes (the state file's) over arbitrary bytes: it
// must answer as the reader that keeps the text, records and messages alike. Each input that
// opens an object is read behind a long first member, so that pages are given back before
// the walk reaches the input's own members.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/padded_text.hpp"
#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace {

// Enough structurals, on enough lines, for the walk to give pages back a few times.
const std::string& releasing_prefix() {
  static const std::string prefix = [] {
    std::string p = "{\"pad\":[";
    for (int i = 0; i < 2500; ++i) p += "0,\n";
    return p + "0],";
  }();
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorna;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty() || input.front() != '{') return 0;
  const std::string text = releasing_prefix() + std::string(input.substr(1));
  const auto kept = model::from_json_text<model::AppState>(text);
  const auto released = model::from_json_text_releasing<model::AppState>(
      json::PaddedText::copy_of(text), [&] { return std::optional(json::PaddedText::copy_of(text)); });
  if (kept.has_value() != released.has_value()) __builtin_trap();
  if (kept ? *kept != *released : kept.error() != released.error()) __builtin_trap();
  return 0;
}
