#include <array>

#include "json/document.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/link_parser.hpp"
#include "model/white_space.hpp"

namespace vorna::proxy::link_parser {

ParseResult parse_custom_json_server(std::string_view text) {
  const std::string_view trimmed = model::trim_white_space(text);
  auto value = vorna::json::parse_document(trimmed);
  if (!value) return std::unexpected(invalid_json_error(value.error()));

  model::Server server = blank_server(model::Protocol::custom);
  server.name = "Custom Config";
  for (const std::string_view key : std::array<std::string_view, 3>{"remarks", "name", "remark"}) {
    if (auto name = json_text(*value, key)) {
      server.name = std::move(*name);
      break;
    }
  }
  server.address = std::string(model::custom_server_address);
  server.port = 0;
  server.method = "json";
  server.json_config = std::string(trimmed);
  return server;
}

}  // namespace vorna::proxy::link_parser
