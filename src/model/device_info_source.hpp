#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/device_info.hpp"

namespace vorna::model {

enum class DmiField : std::uint8_t { sys_vendor, product_name };

// Where the device information comes from. Each read gives nothing when its source cannot
// be read; the texts are the raw bytes (a trailing line feed included).
class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The machine id hashed with our application id: stable per machine, useless for matching
  // the machine across programs.
  virtual std::optional<std::array<std::uint8_t, 16>> app_specific_machine_id() const = 0;
  virtual std::optional<std::string> kernel_release() const = 0;
  virtual std::optional<std::string> dmi_text(DmiField field) const = 0;
};

// The Linux machine: libsystemd for the id, uname for the release, the DMI attributes of
// sysfs for the model.
class LinuxDeviceSource final : public DeviceSource {
 public:
  explicit LinuxDeviceSource(std::filesystem::path dmi_dir = "/sys/class/dmi/id");

  std::optional<std::array<std::uint8_t, 16>> app_specific_machine_id() const override;
  std::optional<std::string> kernel_release() const override;
  std::optional<std::string> dmi_text(DmiField field) const override;

 private:
  std::filesystem::path dmi_dir_;
};

// The model field of both platforms: manufacturer and product joined by one blank, then
// trimmed of White_Space; model_fallback_text when nothing is left.
std::string model_text(std::string_view manufacturer, std::string_view product);

// The device information by the fallback rules, over any source; collect_device_info uses
// the Linux source.
DeviceInfo device_info_from(const DeviceSource& source);

}  // namespace vorna::model
