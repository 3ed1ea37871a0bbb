#include "core/config_document.hpp"

namespace vorna::core {

std::string to_config_text(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorna::core
