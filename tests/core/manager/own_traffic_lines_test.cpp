#include "core/own_traffic_lines.hpp"

#include <gtest/gtest.h>

namespace vorna::core {
namespace {

struct Case {
  const char* line;
  bool own;
};

TEST(OwnTrafficLines, DropsTheStatisticsQueriesAndTheProbesOnlyAndKeepsTheCoresOwnLines) {
  const Case cases[] = {
      // v2ray 4 (the tests' stand-in): a statistics query and a health probe.
      {"2026/12/17 03:25:00 127.0.0.1:37682 accepted tcp:127.0.0.1:0 [api]", true},
      {"2026/12/17 03:25:00 tcp:127.0.0.1:58022 rejected  v2ray.com/core/proxy/socks: insufficient header > EOF", true},
      // Xray-core's forms.
      {"2026/12/17 03:25:00.123456 from 127.0.0.1:37682 accepted tcp:127.0.0.1:0 [api-in -> api]", true},
      {"2026/12/17 03:25:00.123456 from 127.0.0.1:37682 accepted tcp:127.0.0.1:0 [api-in >> api]\r", true},
      {"2026/12/17 03:25:00.123456 from tcp:127.0.0.1:58022 rejected  proxy/socks: insufficient header > EOF", true},
      {"2026/12/17 03:25:00 [::1]:4000 rejected  proxy/socks: insufficient header > EOF", true},
      // The user's connections, also to loopback and through other routes.
      {"2026/12/17 03:25:00 127.0.0.1:40000 accepted tcp:example.com:443 [proxy]", false},
      {"2026/12/17 03:25:00 127.0.0.1:40000 accepted tcp:127.0.0.1:0 [direct]", false},
      {"2026/12/17 03:25:00 from 127.0.0.1:40000 accepted tcp:api.example:443 [socks-in -> proxy]", false},
      {"2026/12/17 03:25:00 from 127.0.0.1:40000 accepted tcp:example.com:443 [socks-in >> myapi]", false},
      // A rejection for another reason, or from another host, says something: it stays.
      {"2026/12/17 03:25:00 tcp:127.0.0.1:58022 rejected  v2ray.com/core/proxy/socks: unknown Socks version: 71", false},
      {"2026/12/17 03:25:00 tcp:192.168.1.5:58022 rejected  proxy/socks: insufficient header > EOF", false},
      // An access line from another host that happens to reach the service's tag.
      {"2026/12/17 03:25:00 10.0.0.2:37682 accepted tcp:127.0.0.1:0 [api]", false},
      // The core's start and warnings, and sing-box's lines.
      {"2026/12/17 03:24:57 [Warning] v2ray.com/core: V2Ray 4.34.0 started", false},
      {"Xray 1.8.4 (Xray, Penetrates Everything.) Custom (go1.21.1 linux/amd64)", false},
      {"INFO[0000] inbound/socks[socks-in]: tcp server started at 127.0.0.1:10808", false},
      {"[api]", false},
      {"", false},
      {" accepted ", false},
      {" rejected insufficient header", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_traffic_line(c.line), c.own) << c.line;
}

}  // namespace
}  // namespace vorna::core
