#include <gtest/gtest.h>

#include <sys/capability.h>
#include <unistd.h>

#include "system/admin.hpp"
#include "temp_folder.hpp"

namespace vorna::system {
namespace {

// Sets the file's capabilities from their text form ("cap_net_admin+ep"); needs root.
bool set_file_caps(const std::filesystem::path& file, const char* text) {
  cap_t caps = cap_from_text(text);
  if (caps == nullptr) return false;
  bool done = cap_set_file(file.c_str(), caps) == 0;
  cap_free(caps);
  return done;
}

TEST(NetAdminCapability, NeedsBothPermittedAndEffective) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting file capabilities needs root";
  vorna::testing::TempFolder folder("admin");
  struct Case {
    const char* caps;  // nullptr: none at all
    bool expected;
  };
  const std::vector<Case> cases{{nullptr, false},
                                {"cap_net_admin+ep", true},
                                {"cap_net_admin+p", false},
                                {"cap_net_admin+ei", false},
                                {"cap_net_raw+ep", false},
                                {"cap_net_admin,cap_net_raw+ep", true}};
  int index = 0;
  for (const auto& [caps, expected] : cases) {
    auto file = folder / ("sing-box-" + std::to_string(index++));
    vorna::testing::write_bytes(file, "#!/bin/sh\n");
    if (caps != nullptr && !set_file_caps(file, caps)) GTEST_SKIP() << "this file system keeps no capabilities";
    EXPECT_EQ(has_net_admin_capability(file), expected) << (caps ? caps : "none");
  }
  EXPECT_FALSE(has_net_admin_capability(folder / "missing"));
}

}  // namespace
}  // namespace vorna::system
