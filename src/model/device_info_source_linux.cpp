#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <systemd/sd-id128.h>

#include "model/device_info_source.hpp"

namespace vorna::model {
namespace {

// Our application id for sd_id128_get_machine_app_specific; changing it changes every hwid.
constexpr sd_id128_t application_id{
    .bytes = {0x45, 0xa3, 0x9e, 0x3e, 0x7d, 0x81, 0x4f, 0x1a, 0x8b, 0x73, 0x70, 0xad, 0x5d, 0xf6, 0x8d, 0xfc}};

// DMI attributes are a line of text; anything longer is not one.
constexpr std::size_t max_dmi_bytes = 4096;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string bytes(max_dmi_bytes, '\0');
  std::size_t size = 0;
  bool complete = false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (size < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        complete = n == 0;
        break;
      }
      size += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!complete) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace

LinuxDeviceSource::LinuxDeviceSource(std::filesystem::path dmi_dir) : dmi_dir_(std::move(dmi_dir)) {}

std::optional<std::array<std::uint8_t, 16>> LinuxDeviceSource::app_specific_machine_id() const {
  sd_id128_t id;
  if (sd_id128_get_machine_app_specific(application_id, &id) < 0) return std::nullopt;
  std::array<std::uint8_t, 16> bytes;
  std::memcpy(bytes.data(), id.bytes, bytes.size());
  return bytes;
}

std::optional<std::string> LinuxDeviceSource::kernel_release() const {
  struct utsname names;
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.release);
}

std::optional<std::string> LinuxDeviceSource::dmi_text(DmiField field) const {
  return read_small_file(dmi_dir_ / (field == DmiField::sys_vendor ? "sys_vendor" : "product_name"));
}

}  // namespace vorna::model
