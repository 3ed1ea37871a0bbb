#include "system/windows_plan.hpp"

namespace vorna::system::windows_plan {
namespace {

Arguments reg_add(std::string_view value, std::string_view type, std::string data) {
  return {"add", std::string(internet_settings_key), "/v", std::string(value), "/t", std::string(type), "/d",
          std::move(data), "/f"};
}

// The length of the PowerShell quote character starting at `text[at]`, or 0.
std::size_t quote_length(std::string_view text, std::size_t at) {
  if (text[at] == '\'') return 1;
  // U+2018..U+201B are E2 80 98..9B in UTF-8.
  if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80') {
    auto last = static_cast<unsigned char>(text[at + 2]);
    if (last >= 0x98 && last <= 0x9B) return 3;
  }
  return 0;
}

}  // namespace

std::vector<Arguments> enable_runs(std::string_view host, std::uint16_t port) {
  std::string address = std::string(host) + ":" + std::to_string(port);
  return {reg_add("ProxyEnable", "REG_DWORD", "1"), reg_add("ProxyServer", "REG_SZ", std::move(address)),
          reg_add("ProxyOverride", "REG_SZ", std::string(bypass_list))};
}

Arguments disable_run() { return reg_add("ProxyEnable", "REG_DWORD", "0"); }

std::string single_quoted_body(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (auto length = quote_length(text, at); length > 0) {
      body.append(text.substr(at, length)).append(text.substr(at, length));
      at += length;
    } else {
      body.push_back(text[at++]);
    }
  }
  return body;
}

Arguments restart_arguments(std::string_view program) {
  return {"-Command", "Start-Process '" + single_quoted_body(program) + "' -Verb RunAs"};
}

}  // namespace vorna::system::windows_plan
