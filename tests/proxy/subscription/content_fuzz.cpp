// parse_subscription_content over arbitrary bytes: never crash, and every server it makes has a
// fresh id, belongs to no subscription, and writes valid UTF-8 that reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/utf8.hpp"
#include "model/json_forms.hpp"
#include "proxy/subscription/content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto servers = vorna::proxy::subscription::parse_subscription_content(text);
  if (!servers) {
    // Only a text with more servers than the limit is refused.
    if (servers.error().limit != vorna::model::max_servers_at_once) __builtin_trap();
    return 0;
  }
  for (const auto& server : *servers) {
    if (server.id.size() != 36 || server.subscription_id) __builtin_trap();
    const std::string written = vorna::model::to_pretty_json(server);
    if (!vorna::json::is_valid_utf8(written)) __builtin_trap();
    const auto reread = vorna::model::from_json_text<vorna::model::Server>(written);
    if (!reread || *reread != server) __builtin_trap();
  }
  return 0;
}
