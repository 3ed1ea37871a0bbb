// The readers of command arguments (settings, routing rules) over any value nlohmann parses
// from arbitrary bytes. A value that reads must write back compactly and read again the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/utf8.hpp"
#include "model/json_forms.hpp"
#include "model/routing.hpp"
#include "model/settings.hpp"

namespace {

template <class T>
void read_and_round_trip(const nlohmann::json& value) {
  using namespace vorna::model;
  auto record = from_json_value<T>(value);
  if (!record) {
    if (record.error().empty()) __builtin_trap();
    return;
  }
  const std::string written = to_compact_json(*record);
  if (!vorna::json::is_valid_utf8(written)) __builtin_trap();
  auto reparsed = nlohmann::json::parse(written, nullptr, false);
  if (reparsed.is_discarded()) __builtin_trap();
  auto again = from_json_value<T>(reparsed);
  if (!again || *again != *record) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  read_and_round_trip<vorna::model::Settings>(value);
  read_and_round_trip<std::vector<vorna::model::RoutingRule>>(value);
  return 0;
}
