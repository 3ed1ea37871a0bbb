#include "model/device_info.hpp"

#include <cstddef>

#include "model/device_info_source.hpp"
#include "model/header_safe.hpp"
#include "model/white_space.hpp"

namespace vorna::model {
namespace {

constexpr std::string_view platform_text = "Linux";

// 8-4-4-4-12 lower-case hexadecimal digits.
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::string without_trailing_line_feeds(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string dmi_part(const DeviceSource& source, DmiField field) {
  auto text = source.dmi_text(field);
  return text ? header_safe(without_trailing_line_feeds(std::move(*text))) : std::string();
}

}  // namespace

std::string model_text(std::string_view manufacturer, std::string_view product) {
  // Join first, trim afterwards: a manufacturer alone or a product alone loses the blank between.
  std::string joined = std::string(manufacturer) + ' ' + std::string(product);
  std::string_view trimmed = trim_white_space(joined);
  return trimmed.empty() ? std::string(model_fallback_text) : std::string(trimmed);
}

DeviceInfo device_info_from(const DeviceSource& source) {
  DeviceInfo info;
  if (auto id = source.app_specific_machine_id()) info.hwid = uuid_text(*id);
  info.platform = platform_text;
  if (auto release = source.kernel_release()) info.os_version = header_safe(*release);
  info.model = model_text(dmi_part(source, DmiField::sys_vendor), dmi_part(source, DmiField::product_name));
  info.user_agent = user_agent_text;
  return info;
}

DeviceInfo collect_device_info() { return device_info_from(LinuxDeviceSource{}); }

}  // namespace vorna::model
