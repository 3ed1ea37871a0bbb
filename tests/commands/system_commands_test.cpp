#include <gtest/gtest.h>

#include <unistd.h>

#include "core_fixture.hpp"

namespace vorna::commands::testing {
namespace {

using Json = nlohmann::json;
using SystemCommands = CoreCommandFixture;

TEST_F(SystemCommands, RestartAsAdminNamesTheSingBoxTheLookupFinds) {
  EXPECT_EQ(rejection("restart_as_admin"),
            "Restarting as administrator is not available on Linux. To use TUN mode, run: sudo setcap "
            "cap_net_admin+ep " + (resource_ / "sing-box").string());
  fs::remove(resource_ / "sing-box");
  EXPECT_EQ(rejection("restart_as_admin"),
            "Restarting as administrator is not available on Linux. To use TUN mode, install sing-box and give it "
            "the cap_net_admin capability.");
}

TEST_F(SystemCommands, IsAdminForRootAndTheOthersAnswers) {
  // Root is administrator whatever sing-box carries; the capability cases are the system
  // layer's own tests.
  EXPECT_EQ(value("is_admin"), ::geteuid() == 0);
  EXPECT_EQ(rejection("open_url", Json{{"url", "file:///etc/passwd"}}), "Unsupported URL scheme");
  EXPECT_EQ(rejection("open_url", Json{{"url", "-x"}}), "Unsupported URL scheme");
  auto text = call("get_device_info");
  ASSERT_TRUE(text.has_value());
  std::size_t at = 0;
  for (const char* key : {"\"hwid\"", "\"platform\"", "\"os_version\"", "\"model\"", "\"user_agent\""}) {
    auto found = text->find(key);
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GE(found, at) << key;
    at = found;
  }
  EXPECT_EQ(Json::parse(*text)["user_agent"], "Vorna/1.0");
}

}  // namespace
}  // namespace vorna::commands::testing
