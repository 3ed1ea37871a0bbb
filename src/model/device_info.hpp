#pragma once

#include <string>
#include <string_view>

namespace vorna::model {

struct DeviceInfo {
  std::string hwid;
  std::string platform;
  std::string os_version;
  std::string model;
  std::string user_agent;
  bool operator==(const DeviceInfo&) const = default;
};

// The user agent of subscription downloads, also reported in DeviceInfo.
inline constexpr std::string_view user_agent_text = "Vorna/1.0";

// The model when the machine names none.
inline constexpr std::string_view model_fallback_text = "PC-Desktop";

// Collects the information afresh on every call; never fails (each field has a fallback).
DeviceInfo collect_device_info();

}  // namespace vorna::model
