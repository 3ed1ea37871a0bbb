#pragma once

// Gives the calling process resolver files of its own: a mount namespace where the given
// texts are bound over /etc/resolv.conf and /etc/hosts. The resolver then reads them exactly
// as it reads the system's, with nothing changed in the code under test. Call it before any
// thread starts (a mount namespace is joined by the calling thread only), inside the loopback
// guard, whose namespaces give the rights to do this and a loopback of the test's own.

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorna::testing {

// Whether this process sees no network interface but lo, as inside the loopback guard.
inline bool only_loopback_interface() {
  auto* interfaces = ::if_nameindex();
  if (interfaces == nullptr) return false;
  bool only_lo = true;
  for (auto* it = interfaces; it->if_index != 0; ++it) only_lo = only_lo && std::strcmp(it->if_name, "lo") == 0;
  ::if_freenameindex(interfaces);
  return only_lo;
}

// Empty on success, else what failed. `folder` keeps the files while the process runs.
inline std::string use_own_resolver_files(const std::filesystem::path& folder, const std::string& resolv_conf,
                                          const std::string& hosts) {
  if (!only_loopback_interface()) return "this test must run inside tests/support/loopback_guard.py";
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  // Private, so that nothing bound here shows outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making / private: ") + std::strerror(errno);
  for (const auto& [name, text] : {std::pair{"resolv.conf", &resolv_conf}, std::pair{"hosts", &hosts}}) {
    auto source = folder / name;
    std::ofstream(source) << *text;
    auto target = std::filesystem::path("/etc") / name;
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "binding " + target.string() + ": " + std::strerror(errno);
  }
  return {};
}

}  // namespace vorna::testing
