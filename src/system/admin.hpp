#pragma once

// Administrator rights, as far as this program needs them: TUN mode, where sing-box opens a
// TUN device, which takes CAP_NET_ADMIN.

#include <filesystem>
#include <optional>
#include <string>

namespace vorna::system {

// Whether the file carries cap_net_admin in both its permitted and its effective file
// capabilities (what `setcap cap_net_admin+ep` gives). False when it carries none or
// cannot be read.
bool has_net_admin_capability(const std::filesystem::path& executable);

// True when the effective user is root, or when the sing-box executable found carries the
// capability.
bool is_admin(const std::optional<std::filesystem::path>& singbox);

// The answer of the elevated restart on Linux: restarting the whole program as root would
// put the user's data and session under root's account, so it says how to grant the right
// to the sing-box found instead (or to install one).
std::string restart_as_admin_message(const std::optional<std::filesystem::path>& singbox);

}  // namespace vorna::system
