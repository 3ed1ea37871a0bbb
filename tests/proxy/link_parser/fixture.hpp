#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace vorna::proxy::testing {

// A JSON file under tests/fixtures/proxy/links.
inline nlohmann::json read_link_fixture(const std::string& name) {
  std::ifstream in(std::string(VORNA_FIXTURES_DIR) + "/proxy/links/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// 36 characters, lower-case hex, hyphens at 8-13-18-23, version 4, RFC 4122 variant.
inline bool is_uuid_v4(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

}  // namespace vorna::proxy::testing
