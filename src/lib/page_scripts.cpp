#include "lib/page_scripts.hpp"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "lib/bridge_message.hpp"
#include "lib/embedded.hpp"

namespace vorna::shell {

std::vector<PageScript> page_scripts(std::string_view token) {
  std::vector<PageScript> scripts;
  for (const EmbeddedFile& file : page_script_sources()) {
    const std::string_view body(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    scripts.push_back({std::string(file.key), "(function () {\nconst __vornaShellToken = " +
                                                  script_string_literal(token) + ";\n" + std::string(body) +
                                                  "\n})();\n"});
  }
  return scripts;
}

std::string new_bridge_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("no random bytes for the bridge token");
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

}  // namespace vorna::shell
