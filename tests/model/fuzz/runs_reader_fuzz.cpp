// A long server list is read in runs side by side. Arbitrary bytes stand in it as one server
// among hundreds of well-formed ones, at its start, its end or beside where the runs are cut:
// the reads that may split the list (keeping the text or giving it back) must answer exactly
// as a read in one walk, records and messages alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/padded_text.hpp"
#include "json/record.hpp"
#include "model/descriptors.hpp"
#include "model/json_forms.hpp"

namespace {

constexpr std::size_t servers = 520;  // two runs, cut at the 256th server

const std::string& well_formed_server() {
  static const std::string text = [] {
    vorna::model::Server server;
    server.id = "0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a01";
    server.name = "Node \"q\" \\ №";
    server.address = "de.example.net";
    server.port = 443;
    return vorna::model::to_compact_json(server);
  }();
  return text;
}

// The list with the input as its server number `place`.
std::string state_text(std::string_view input, std::size_t place) {
  std::string text = "{\"servers\":[\n";
  for (std::size_t i = 0; i < servers; ++i) {
    if (i != 0) text += ",\n";
    text += i == place ? std::string(input) : well_formed_server();
  }
  return text + "],\"subscriptions\":[],\"selected_core\":\"xray\"}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorna;
  constexpr std::array<std::size_t, 5> places = {0, 255, 256, 257, servers - 1};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = state_text(input, places[size % places.size()]);
  const auto one_walk = json::guarded<model::AppState>(
      [&] { return json::detail::read_kept<model::AppState>(std::string_view(text), json::TextTokens::Split::never); });
  const auto kept = model::from_json_text<model::AppState>(text);
  const auto released = model::from_json_text_releasing<model::AppState>(
      json::PaddedText::copy_of(text), [&] { return std::optional(json::PaddedText::copy_of(text)); });
  for (const auto* read : {&kept, &released}) {
    if (read->has_value() != one_walk.has_value()) __builtin_trap();
    if (one_walk ? **read != *one_walk : read->error() != one_walk.error()) __builtin_trap();
  }
  return 0;
}
