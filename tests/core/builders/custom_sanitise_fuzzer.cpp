#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/custom_config.hpp"
#include "core/custom_owned.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"

// The merge of a document from outside, for both cores and both modes: whatever the document
// holds, the merged one has no member the table does not keep, nothing a `dropped` row names
// (in any spelling the cores' decoders take), and the program's own members exactly as the
// program writes them.
namespace {

using nlohmann::json;
using vorna::core::manager::DocumentRule;
using vorna::core::manager::Keeping;
using vorna::core::manager::same_field;
using vorna::model::CoreType;

[[noreturn]] void fail() { std::abort(); }

bool holds(const json& value, const std::vector<std::string_view>& keys, std::size_t at) {
  if (!value.is_object()) return false;
  for (const auto& [key, inner] : value.items()) {
    if (!same_field(key, keys[at])) continue;
    if (at + 1 == keys.size() || holds(inner, keys, at + 1)) return true;
  }
  return false;
}

bool has_type(const json& element, std::string_view type) {
  if (!element.is_object()) return false;
  for (const auto& [key, value] : element.items())
    if (same_field(key, "type") && value.is_string() && same_field(value.get<std::string>(), type)) return true;
  return false;
}

const DocumentRule* member_row(CoreType core, std::string_view member) {
  for (const auto& rule : vorna::core::manager::custom_document_rules(core))
    if (rule.inside.empty() && rule.type.empty() && same_field(rule.member, member)) return &rule;
  return nullptr;
}

void check(const json& merged, CoreType core, bool tun, const vorna::core::BuildOptions& options) {
  for (const auto& [member, value] : merged.items()) {
    const DocumentRule* row = member_row(core, member);
    if (row == nullptr || row->keeping == Keeping::dropped) fail();
    for (const auto& rule : vorna::core::manager::custom_document_rules(core)) {
      if (!same_field(rule.member, member) || (rule.inside.empty() && rule.type.empty())) continue;
      const json elements = value.is_array() ? value : json::array({value});
      for (const auto& element : elements) {
        if (!rule.type.empty() && has_type(element, rule.type)) fail();
        if (!rule.inside.empty() && holds(element, vorna::core::manager::inside_keys(rule.inside), 0)) fail();
      }
    }
  }
  if (core == CoreType::SingBox) {
    if (merged.at("experimental") != vorna::core::singbox::control_block(options)) fail();
    if (merged.at("dns") != vorna::core::singbox::dns_block(tun, options)) fail();
  } else {
    if (merged.at("stats") != vorna::core::xray::stats_block() || merged.at("policy") != vorna::core::xray::policy_block())
      fail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0];
  const std::optional<std::string> text(std::in_place, reinterpret_cast<const char*>(data + 1), size - 1);
  const auto core = (mode & 1) ? CoreType::Xray : CoreType::SingBox;
  const bool tun = core == CoreType::SingBox && (mode & 2) != 0;
  vorna::core::BuildOptions options;
  options.control_secret = "00112233445566778899aabbccddeeff";
  auto merged = vorna::core::manager::merge_custom_config(text, core, 10808, 10809, tun, {}, "proxy", options);
  if (merged && merged->is_object()) check(*merged, core, tun, options);
  return 0;
}
