#include "lib/page_scripts.hpp"

#include <stdexcept>

#include "lib/bridge_message.hpp"
#include "lib/embedded.hpp"
#include "platform/random_token.hpp"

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
  auto token = platform::random_hex_token(16);
  if (!token) throw std::runtime_error("no random bytes for the bridge token");
  return std::move(*token);
}

}  // namespace vorna::shell
