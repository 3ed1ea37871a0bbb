// parse_share_link over arbitrary bytes: it must answer, never crash; a server it makes must
// have a fresh id, write valid UTF-8 and read back from its JSON unchanged. Our URL parser
// must keep every component it returns ASCII.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/utf8.hpp"
#include "model/json_forms.hpp"
#include "model/server.hpp"
#include "proxy/link_parser/link_parser.hpp"
#include "proxy/text/url.hpp"

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto url = vorna::proxy::text::parse_url(text)) {
    if (!is_ascii(url->username) || !is_ascii(url->password) || !is_ascii(url->host.value_or("")) ||
        !is_ascii(url->query.value_or("")) || !is_ascii(url->fragment.value_or(""))) {
      __builtin_trap();
    }
  }

  const auto server = vorna::proxy::link_parser::parse_share_link(text);
  if (!server) {
    if (server.error().empty()) __builtin_trap();
    return 0;
  }
  if (server->id.size() != 36) __builtin_trap();
  const std::string written = vorna::model::to_pretty_json(*server);
  if (!vorna::json::is_valid_utf8(written)) __builtin_trap();
  const auto reread = vorna::model::from_json_text<vorna::model::Server>(written);
  if (!reread || *reread != *server) __builtin_trap();
  return 0;
}
