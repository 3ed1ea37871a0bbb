#pragma once

// The device information of a Windows machine, from what its registry gives. Pure functions
// over plain data, built and tested on every platform: a Windows collector opens the keys
// below HKEY_LOCAL_MACHINE read-only, one after another, reads the named values with
// RegQueryValueExW (growing its buffer while the answer is ERROR_MORE_DATA), closes each key,
// and hands what it found to device_info_from_registry.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/device_info.hpp"

namespace vorna::model {

// The value types of winnt.h that the mapping reads.
enum class RegistryType : std::uint32_t {
  sz = 1,
  expand_sz = 2,
  dword = 4,
  dword_big_endian = 5,
  multi_sz = 7,
};

// One value as the registry gives it: its type number and its bytes.
struct RegistryValue {
  std::uint32_t type = 0;
  std::string bytes;
  bool operator==(const RegistryValue&) const = default;
};

// The values of a key that opened, by name; a missing value or a failed read is absent.
using RegistryKey = std::map<std::string, RegistryValue, std::less<>>;

// The keys read, with the values each gives.
inline constexpr std::string_view cryptography_key = "SOFTWARE\\Microsoft\\Cryptography";
inline constexpr std::string_view machine_guid_value = "MachineGuid";
inline constexpr std::string_view current_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view major_version_value = "CurrentMajorVersionNumber";
inline constexpr std::string_view minor_version_value = "CurrentMinorVersionNumber";
inline constexpr std::string_view build_number_value = "CurrentBuildNumber";
inline constexpr std::string_view system_information_key = "SYSTEM\\CurrentControlSet\\Control\\SystemInformation";
inline constexpr std::string_view manufacturer_value = "SystemManufacturer";
inline constexpr std::string_view product_name_value = "SystemProductName";

// What the three keys gave; none for a key that could not be opened.
struct DeviceRegistry {
  std::optional<RegistryKey> cryptography;
  std::optional<RegistryKey> current_version;
  std::optional<RegistryKey> system_information;
};

// A text value: REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ, UTF-16LE bytes (an odd
// byte at the end ignored) as UTF-8 with each invalid unit U+FFFD, trailing NULs removed, and
// in a REG_MULTI_SZ each remaining NUL a line feed. None for any other type.
std::optional<std::string> registry_text(const RegistryValue& value);

// A 32-bit number: REG_DWORD of exactly 4 bytes, little-endian, or REG_DWORD_BIG_ENDIAN of
// exactly 4 bytes. None for any other type or length.
std::optional<std::uint32_t> registry_number(const RegistryValue& value);

// The fields by the registry's rules, each with its fallback: hwid the MachineGuid text or
// empty; os_version "major.minor.build" (10, 0 and the empty text for values that fail) or
// "10.0" without the key; model manufacturer and product as model_text joins them, or
// "PC-Desktop" without the key. The texts are made header-safe, as on Linux.
DeviceInfo device_info_from_registry(const DeviceRegistry& registry);

}  // namespace vorna::model
