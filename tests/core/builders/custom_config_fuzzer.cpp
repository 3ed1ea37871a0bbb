#include <cstddef>
#include <cstdint>
#include <string>

#include "core/custom_config.hpp"

// The user's own document through the merge, for both cores and both modes: it must never
// throw, crash or recurse without bound, and a merged document must always be writable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0];
  const std::optional<std::string> text(std::in_place, reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<vorna::model::RoutingRule> rules = {
      {.id = "1", .domain = "example.org", .action = vorna::model::RuleAction::block, .enabled = true}};
  const auto core = (mode & 1) ? vorna::model::CoreType::Xray : vorna::model::CoreType::SingBox;
  const bool tun = (mode & 2) != 0;
  auto merged = vorna::core::manager::merge_custom_config(text, core, 10808, 10809, tun, rules,
                                                          (mode & 4) ? "direct" : "proxy");
  if (merged) (void)vorna::core::to_config_text(*merged);
  return 0;
}
