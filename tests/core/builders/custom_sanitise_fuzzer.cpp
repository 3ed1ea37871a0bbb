#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/custom_config.hpp"
#include "core/custom_owned.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"

// The merge of a document from outside, for both cores and both modes: whatever the document
// holds, the merged one has, at every depth the table describes, only members it keeps (in
// any spelling the cores' decoders take), and the program's own members exactly as the
// program writes them.
namespace {

using nlohmann::json;
using vorna::core::manager::Field;
using vorna::core::manager::Keeping;
using vorna::core::manager::Shape;
using vorna::core::manager::same_field;
using vorna::model::CoreType;

[[noreturn]] void fail() { std::abort(); }

bool of_dropped_kind(const json& element, const Shape& shape) {
  if (shape.kind_member.empty() || !element.is_object()) return false;
  for (const auto& [key, value] : element.items()) {
    if (!same_field(key, shape.kind_member) || !value.is_string()) continue;
    for (const auto kind : shape.dropped_kinds)
      if (same_field(value.get<std::string>(), kind)) return true;
  }
  return false;
}

// At every depth the table describes, only members it keeps; no element of a kind that goes.
void conforms(const json& value, const Shape& shape) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (of_dropped_kind(element, shape)) fail();
      conforms(element, shape);
    }
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, inner] : value.items()) {
    const Field* field = shape.field(key);
    if (field == nullptr || field->keeping != Keeping::user) fail();
    if (field->below != nullptr) conforms(inner, *field->below);
  }
}

void check(const json& merged, CoreType core, bool tun, const vorna::core::BuildOptions& options) {
  const Shape& top = vorna::core::manager::custom_document_shape(core);
  for (const auto& [member, value] : merged.items()) {
    const Field* field = top.field(member);
    if (field == nullptr || field->keeping == Keeping::dropped) fail();
    if (field->keeping == Keeping::user && field->below != nullptr) conforms(value, *field->below);
  }
  if (core == CoreType::SingBox) {
    if (merged.at("experimental") != vorna::core::singbox::control_block(options)) fail();
    if (merged.at("dns") != vorna::core::singbox::dns_block(tun, options)) fail();
    return;
  }
  namespace xray = vorna::core::xray;
  if (merged.at("stats") != xray::stats_block() || merged.at("policy") != xray::policy_block()) fail();
  if (merged.at("api") != xray::api_block()) fail();
  if (merged.at("inbounds").size() != 3 || merged.at("inbounds")[2] != xray::api_inbound(options.xray_stats_port)) fail();
  // The statistics rule comes first in every rule list the core may read.
  for (const auto& [member, routing] : merged.items()) {
    if (!same_field(member, "routing") || !routing.is_object()) continue;
    for (const auto& [key, rules] : routing.items())
      if (same_field(key, "rules") && rules.is_array() && (rules.empty() || rules[0] != xray::api_rule())) fail();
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
