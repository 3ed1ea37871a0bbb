#include "model/settings_check.hpp"

#include <array>
#include <initializer_list>
#include <utility>
#include <string_view>

namespace vorna::model {
namespace {

struct KnownTexts {
  std::string_view field;
  std::string Settings::*member;
  std::initializer_list<std::string_view> values;
};

// The values the interface offers or reads. An empty style or animation is read as the
// default one ("default", "smooth"); "ru" is a language the texts have, though not offered.
const std::array known_texts{
    KnownTexts{"theme", &Settings::theme, {"dark", "light"}},
    KnownTexts{"style", &Settings::style, {"default", "minimal", ""}},
    KnownTexts{"language", &Settings::language, {"en", "ru"}},
    KnownTexts{"vpn_mode", &Settings::vpn_mode, {"proxy", "tun"}},
    KnownTexts{"animation", &Settings::animation, {"none", "smooth", "energetic", ""}},
};

std::string one_of(std::initializer_list<std::string_view> values) {
  std::string out;
  for (const auto value : values) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += value;
    out += '"';
  }
  return out;
}

}  // namespace

std::optional<std::string> settings_problem(const Settings& settings) {
  for (const auto& [field, port] : {std::pair{"socks_port", settings.socks_port}, std::pair{"http_port", settings.http_port}})
    if (port == 0) return "Invalid settings: " + std::string(field) + " must be between 1 and 65535";
  if (settings.socks_port == settings.http_port) return std::string("Invalid settings: socks_port and http_port must differ");
  for (const auto& known : known_texts) {
    const std::string& value = settings.*known.member;
    bool listed = false;
    for (const auto candidate : known.values) listed = listed || candidate == value;
    if (!listed) return "Invalid settings: " + std::string(known.field) + " must be one of " + one_of(known.values);
  }
  return std::nullopt;
}

}  // namespace vorna::model
