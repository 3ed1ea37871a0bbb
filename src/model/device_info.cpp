#include "model/device_info.hpp"

#include <cstddef>

#include "json/utf8.hpp"
#include "model/device_info_source.hpp"
#include "model/white_space.hpp"

namespace vorna::model {
namespace {

constexpr std::string_view platform_text = "Linux";
constexpr std::string_view model_fallback = "PC-Desktop";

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

// The values travel as HTTP header values: valid UTF-8 with every control character (C0,
// DEL, C1) replaced by a blank, so no value can end a header line or start another.
std::string header_safe(std::string_view bytes) {
  std::string text = json::to_valid_utf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080..U+009F; the second byte of a valid C2 sequence is at least 0x80
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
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

DeviceInfo device_info_from(const DeviceSource& source) {
  DeviceInfo info;
  if (auto id = source.app_specific_machine_id()) info.hwid = uuid_text(*id);
  info.platform = platform_text;
  if (auto release = source.kernel_release()) info.os_version = header_safe(*release);
  // Join first, trim afterwards: a vendor alone or a product alone loses the blank between.
  std::string joined = dmi_part(source, DmiField::sys_vendor) + ' ' + dmi_part(source, DmiField::product_name);
  std::string_view trimmed = trim_white_space(joined);
  info.model = trimmed.empty() ? std::string(model_fallback) : std::string(trimmed);
  info.user_agent = user_agent_text;
  return info;
}

DeviceInfo collect_device_info() { return device_info_from(LinuxDeviceSource{}); }

}  // namespace vorna::model
