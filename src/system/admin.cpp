#include "system/admin.hpp"

#include <memory>

#include <sys/capability.h>
#include <unistd.h>

namespace vorna::system {

bool has_net_admin_capability(const std::filesystem::path& executable) {
  std::unique_ptr<std::remove_pointer_t<cap_t>, int (*)(void*)> caps(cap_get_file(executable.c_str()), cap_free);
  if (!caps) return false;
  cap_flag_value_t permitted = CAP_CLEAR;
  cap_flag_value_t effective = CAP_CLEAR;
  if (cap_get_flag(caps.get(), CAP_NET_ADMIN, CAP_PERMITTED, &permitted) != 0 ||
      cap_get_flag(caps.get(), CAP_NET_ADMIN, CAP_EFFECTIVE, &effective) != 0)
    return false;
  return permitted == CAP_SET && effective == CAP_SET;
}

bool is_admin(const std::optional<std::filesystem::path>& singbox) {
  if (::geteuid() == 0) return true;
  return singbox && has_net_admin_capability(*singbox);
}

std::string restart_as_admin_message(const std::optional<std::filesystem::path>& singbox) {
  std::string text = "Restarting as administrator is not available on Linux. ";
  if (singbox) return text + "To use TUN mode, run: sudo setcap cap_net_admin+ep " + singbox->string();
  return text + "To use TUN mode, install sing-box and give it the cap_net_admin capability.";
}

}  // namespace vorna::system
