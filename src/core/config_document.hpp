#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vorna::core {

// A core configuration document, or the message that tells the user why there is none.
using ConfigResult = std::expected<nlohmann::json, std::string>;

// The text of running_config.json: the keys of every object in ascending byte order (the
// value tree keeps them sorted), two spaces a level, line feeds only, no line feed after the
// last brace. Never fails: a text that is not valid UTF-8 has each bad sequence replaced
// with U+FFFD.
std::string to_config_text(const nlohmann::json& document);

}  // namespace vorna::core
