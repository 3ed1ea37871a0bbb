#include "model/device_info_registry.hpp"

#include <algorithm>

#include "json/utf16.hpp"
#include "model/device_info_source.hpp"
#include "model/header_safe.hpp"

namespace vorna::model {
namespace {

constexpr std::string_view platform_text = "Windows";
constexpr std::string_view os_version_fallback = "10.0";
constexpr std::uint32_t major_version_fallback = 10;
constexpr std::uint32_t minor_version_fallback = 0;

const RegistryValue* find_value(const RegistryKey& key, std::string_view name) {
  auto found = key.find(name);
  return found == key.end() ? nullptr : &found->second;
}

std::optional<std::string> text_of(const RegistryKey& key, std::string_view name) {
  const auto* value = find_value(key, name);
  return value != nullptr ? registry_text(*value) : std::nullopt;
}

std::optional<std::uint32_t> number_of(const RegistryKey& key, std::string_view name) {
  const auto* value = find_value(key, name);
  return value != nullptr ? registry_number(*value) : std::nullopt;
}

std::string header_text_of(const RegistryKey& key, std::string_view name) {
  auto text = text_of(key, name);
  return text ? header_safe(*text) : std::string();
}

}  // namespace

std::optional<std::string> registry_text(const RegistryValue& value) {
  auto type = static_cast<RegistryType>(value.type);
  if (type != RegistryType::sz && type != RegistryType::expand_sz && type != RegistryType::multi_sz)
    return std::nullopt;
  std::string_view units(value.bytes.data(), value.bytes.size() & ~std::size_t{1});
  std::string text = json::decode_utf16(units, true);
  // A NUL is one byte in UTF-8 and no byte of another character is 0.
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (type == RegistryType::multi_sz) std::ranges::replace(text, '\0', '\n');
  return text;
}

std::optional<std::uint32_t> registry_number(const RegistryValue& value) {
  auto type = static_cast<RegistryType>(value.type);
  if ((type != RegistryType::dword && type != RegistryType::dword_big_endian) || value.bytes.size() != 4)
    return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    auto byte = static_cast<std::uint8_t>(value.bytes[type == RegistryType::dword ? 3 - i : i]);
    number = number << 8 | byte;
  }
  return number;
}

DeviceInfo device_info_from_registry(const DeviceRegistry& registry) {
  DeviceInfo info;
  if (registry.cryptography) info.hwid = header_text_of(*registry.cryptography, machine_guid_value);
  info.platform = platform_text;
  if (const auto& key = registry.current_version) {
    info.os_version = std::to_string(number_of(*key, major_version_value).value_or(major_version_fallback)) + '.' +
                      std::to_string(number_of(*key, minor_version_value).value_or(minor_version_fallback)) + '.' +
                      header_text_of(*key, build_number_value);
  } else {
    info.os_version = os_version_fallback;
  }
  if (const auto& key = registry.system_information) {
    info.model = model_text(header_text_of(*key, manufacturer_value), header_text_of(*key, product_name_value));
  } else {
    info.model = model_fallback_text;
  }
  info.user_agent = user_agent_text;
  return info;
}

}  // namespace vorna::model
